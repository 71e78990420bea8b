#include "ui/qt/color_list_box.h"

#include <QTimer>

#include "ui/qt/color_line_delegate.h"
#include "ui/qt/log_line_model.h"

namespace halvane {

CColorListBox::CColorListBox(QWidget* parent) : QListView(parent), model_(new LogLineModel(this)) {
  setModel(model_);
  setItemDelegate(new ColorLineDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
}

CColorListBox::~CColorListBox() = default;

void CColorListBox::AppendLine(std::string_view utf8, uint32_t colour) {
  model_->AppendLine(utf8, colour);
  if (scrollQueued_)
    return;
  scrollQueued_ = true;
  // Scrolling lays the whole list out again; doing it once per pass of the event loop keeps
  // appending cheap however long the log grows.
  QTimer::singleShot(0, this, &CColorListBox::ScrollToNewest);
}

void CColorListBox::ScrollToNewest() {
  scrollQueued_ = false;
  scrollToBottom();
}

}  // namespace halvane
