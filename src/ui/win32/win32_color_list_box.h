#pragma once

#include "ui/win32/windows_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace halvane {

// The log list: an owner-drawn list box that holds no strings (LBS_NODATA). The rows live
// here; the control only learns how many there are. Rows appended in one go reach the control
// in one step (one count, one scroll, one redraw) when the UI thread's queue is next served, so
// a burst of lines, or 100 000 of them, never redraws the list line by line.
//
// A row wider than the list is not cut off: the list scrolls sideways as far as its widest row
// (LB_SETHORIZONTALEXTENT), and such a row shows whole in a tooltip while the pointer rests on
// it. Only rows that could be wider than the widest so far are measured.
class Win32ColorListBox {
 public:
  struct Row {
    std::wstring text;
    uint32_t colour = 0;  // 0x00BBGGRR; 0 = the window-text colour
  };

  // Binds the control (a LBS_OWNERDRAWFIXED | LBS_NODATA list box); rows are drawn at the
  // height of the control's font (never lower than a menu check mark).
  void Attach(HWND list);
  [[nodiscard]] HWND Handle() const { return list_; }

  // Keeps the row and has the control catch up with the rows on the next turn of the queue.
  void Append(std::wstring text, uint32_t colour);
  // Brings the control up to the rows now: count, newest row in view, repaint.
  void Flush();

  // The parent's WM_DRAWITEM for this control.
  void DrawItem(const DRAWITEMSTRUCT& item) const;

  [[nodiscard]] const std::vector<Row>& Rows() const { return rows_; }
  // The width of the widest row, in pixels of the control's font.
  [[nodiscard]] int WidestRow() const { return widest_; }
  // The tooltip at a point of the list's client area: the row's whole text when it does not
  // fit in the list, else empty.
  [[nodiscard]] std::wstring ToolTipAt(POINT point) const;
  // Indexes of the selected rows, in order; the text of rows joined by CR LF.
  [[nodiscard]] std::vector<int> SelectedRows() const;
  void SelectAll();
  [[nodiscard]] std::wstring TextOf(const std::vector<int>& rows) const;

  // The text colour a row is drawn in.
  [[nodiscard]] static COLORREF TextColour(uint32_t colour, bool selected, bool enabled);

 private:
  static LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR self);

  [[nodiscard]] int RowWidth(const Row& row) const;
  void MeasureNewRows();
  void CreateToolTip();
  void OnMouseMove(POINT point);

  HWND list_ = nullptr;
  HWND toolTip_ = nullptr;
  std::vector<Row> rows_;
  bool flushQueued_ = false;
  size_t measured_ = 0;  // rows before this one have been measured
  int widest_ = 0;
  int widestGlyph_ = 1;           // the font's widest character
  std::vector<int> asciiWidths_;  // each printable ASCII character's; empty until needed
  int tipRow_ = -1;               // the row the tooltip was last asked for
  std::wstring tipText_;
};

}  // namespace halvane
