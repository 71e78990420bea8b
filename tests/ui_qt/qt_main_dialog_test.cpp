/*
 * Drives QtMainDialog, its about box and the file-dialog helpers through real Qt input, and checks
 * what a user would see: focus order and focus drawing, keys, link buttons, progress bar, device
 * list, log menu and the resizing layout. Each test builds its own widgets. The QApplication comes
 * from the global environment, and PumpUntil spins the event loop where a window must first
 * appear. Requests are observed with QSignalSpy rather than wired to any logic, so these tests see
 * what is asked for, not its effects. Modal boxes and popups are inspected from a zero-delay
 * QTimer, because the call that opens them returns only after they close.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/log_line_record.h"
#include "qt_test_support.h"
#include "ui/dialog_view.h"
#include "ui/qt/qt_about_dlg.h"
#include "ui/qt/qt_color_list_box.h"
#include "ui/qt/qt_image_link_button.h"
#include "ui/qt/qt_main_dialog.h"
#include "ui/tab_order.h"

namespace halvane {
namespace {

using test::PumpUntil;

// A keyboard user sees where Tab went: every stop looks different once Tab has reached it.
TEST(QtMainDialogTest, EveryTabStopShowsTheFocus) {
  QtMainDialog window;
  window.show();
  // Focus changes and key clicks only reach an active window; waiting here makes an inactive
  // window fail at this point instead of in a later focus assert.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const std::span<const int> order = MainDialogTabOrder();
  // Focus starts on the last stop so that the first Tab wraps round to order.front(), the first
  // control checked; each pass then checks a control while it is unfocused and again once Tab has
  // reached it.
  window.Control(order.back())->setFocus(Qt::TabFocusReason);
  for (const int id : order) {
    QWidget* control = window.Control(id);
    ASSERT_NE(control, nullptr) << id;
    ASSERT_FALSE(control->hasFocus()) << id;
    // Snapshot taken while unfocused; comparing it with the grab after Tab is what proves the
    // focus is drawn, not merely set.
    const QImage without = control->grab().toImage();
    // The Tab goes to whichever widget holds focus now, as a real keypress would, not to the
    // control under test.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(control->hasFocus()) << id;
    EXPECT_NE(control->grab().toImage(), without) << id;
  }
}

// Takes the place of the system browser: registered as the https URL handler, it records each URL
// it is asked to open instead of launching anything.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> opened;

 public slots:
  // Must be a slot, because setUrlHandler invokes it by the name "open".
  void open(const QUrl& url) { opened.push_back(url); }
};

TEST(QtMainDialogTest, TabFollowsTheLayout) {
  QtMainDialog window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Halvane Firmware Updater V1.01"));

  // Every tab stop, the top row from left to right, the buttons, the log, the links.
  const std::vector<int> tabStops = {
      IDC_DEVICE_LIST,    IDC_FIRMWARE_PATH, IDC_BROWSE,        IDC_UPDATE,       IDC_GET_VERSION,
      IDC_LOG_LIST,       IDC_LINK_HOME,     IDC_LINK_FACEBOOK, IDC_LINK_YOUTUBE, IDC_LINK_TWITTER,
      IDC_LINK_INSTAGRAM, IDC_LINK_DISCORD,  IDC_LINK_GITHUB};
  // Collects ids in the order the focus chain visits them, for comparison with tabStops.
  std::vector<int> order;
  QWidget* widget = window.Control(IDC_DEVICE_LIST);
  ASSERT_NE(widget, nullptr);
  // Walks nextInFocusChain from the device list until the chain comes back round; the size guard
  // ends the walk once more ids than expected have been collected.
  do {
    // Chain entries that match none of the listed ids are skipped, so only the listed stops are
    // compared.
    for (const int id : tabStops) {
      if (window.Control(id) == widget)
        order.push_back(id);
    }
    widget = widget->nextInFocusChain();
  } while (widget != window.Control(IDC_DEVICE_LIST) && order.size() <= tabStops.size());
  EXPECT_EQ(order, tabStops);

  std::vector<QString> labels;
  for (const QLabel* label : window.findChildren<QLabel*>())
    labels.push_back(label->text());
  EXPECT_NE(std::find(labels.begin(), labels.end(), QStringLiteral("Firmware\uFF1A")),
            labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), QStringLiteral("Device")), labels.end());

  window.SetNoteText("Note: Please update the keyboard/mouse in cable mode");
  const auto* note = qobject_cast<QLabel*>(window.Control(IDC_NOTE));
  ASSERT_NE(note, nullptr);
  // SetNoteText sets the text; the blue colour is expected to come with the note label either way.
  EXPECT_EQ(note->palette().color(QPalette::WindowText), QColor(10, 120, 230));
  EXPECT_EQ(note->text(), QStringLiteral("Note: Please update the keyboard/mouse in cable mode"));
}

TEST(QtMainDialogTest, LinkButtonsShowTheirScaledPicturesAndOpenTheirAddresses) {
  QtMainDialog window;
  // Lays out for 96 DPI, so the fixed pixel sizes checked below are the ones expected for that
  // setting.
  window.ApplyDpiLayoutFor(96);
  // Every picture is 32 pixels wide; the heights differ picture by picture, one per button in
  // index order.
  const int pictureHeights[kLinkButtonCount] = {29, 32, 23, 26, 32, 25, 32};
  const char* const toolTips[kLinkButtonCount] = {
      "Go to Halvane homepage",          "Go to Halvane Facebook profile",
      "Go to Halvane Youtube channel",   "Go to Halvane Twitter profile",
      "Go to Halvane Instagram profile", "Go to Dravento Discord server",
      "Go to Dravento QMK fork"};
  for (size_t i = 0; i < kLinkButtonCount; ++i) {
    SCOPED_TRACE(i);
    const QtImageLinkButton& link = window.LinkButton(i);
    EXPECT_EQ(link.size(), QSize(36, 36));
    EXPECT_EQ(link.Picture().size(), QSize(32, pictureHeights[i]));
    EXPECT_EQ(link.toolTip(), QString::fromUtf8(toolTips[i]));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    // The last dot-separated part of every host must be "example", so no address here leads to a
    // live site.
    EXPECT_EQ(link.Url().host().section(u'.', -1), QStringLiteral("example"));
  }
  // right() is the last pixel inside button 2, so x minus right minus 1 counts the empty pixels
  // between; for example right 100 and x 107 give a gap of 6.
  EXPECT_EQ(window.LinkButton(3).x() - window.LinkButton(2).geometry().right() - 1, 6);

  // Clicking opens the address (caught here instead of starting a browser).
  UrlCatcher receiver;
  // Clicks on https links now call receiver.open instead of starting a browser.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &receiver, "open");
  // Button 6 is the last link, the one whose tooltip names the QMK fork.
  QTest::mouseClick(&window.LinkButton(6), Qt::LeftButton);
  // Unset before the asserts, because a failing ASSERT returns at once and would leave the handler
  // pointing at a receiver about to be destroyed.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  ASSERT_EQ(receiver.opened.size(), 1u);
  EXPECT_EQ(receiver.opened[0], window.LinkButton(6).Url());
}

// One row per control that takes the Enter key: name becomes the test-name suffix, controlId picks
// the control to focus.
struct EnterRow {
  const char* name;
  int controlId;
};

class EnterKeyTest : public ::testing::TestWithParam<EnterRow> {};

// Enter asks for an update from any control, and does nothing else: no other button is
// pressed and the dialog stays open.
TEST_P(EnterKeyTest, AsksForUpdateAndIsConsumed) {
  QtMainDialog window;
  window.show();
  // One spy per button signal and one on finished, so an Enter that presses another button or
  // closes the dialog shows up as a count.
  QSignalSpy update(&window, &QtMainDialog::updateRequested);
  QSignalSpy browse(&window, &QtMainDialog::browseRequested);
  QSignalSpy version(&window, &QtMainDialog::getVersionRequested);
  QSignalSpy finished(&window, &QDialog::finished);
  QWidget* control = window.Control(GetParam().controlId);
  ASSERT_NE(control, nullptr);
  control->setFocus();
  // Return and keypad Enter are both sent, so two update requests are expected, one for each key.
  QTest::keyClick(control, Qt::Key_Return);
  QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(update.count(), 2);
  EXPECT_EQ(browse.count(), 0);
  EXPECT_EQ(version.count(), 0);
  // A plain QDialog would take Enter as accept and finish; here finished must stay at zero.
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(window.isVisible());
}

// The lambda names each instance after its row, for example
// Controls/EnterKeyTest.AsksForUpdateAndIsConsumed/PathBox.
INSTANTIATE_TEST_SUITE_P(
    Controls, EnterKeyTest,
    ::testing::Values(EnterRow{"PathBox", IDC_FIRMWARE_PATH},
                      EnterRow{"DeviceList", IDC_DEVICE_LIST}, EnterRow{"BrowseButton", IDC_BROWSE},
                      EnterRow{"GetVersionButton", IDC_GET_VERSION},
                      EnterRow{"LogList", IDC_LOG_LIST}, EnterRow{"LinkButton", IDC_LINK_HOME}),
    [](const ::testing::TestParamInfo<EnterRow>& info) { return std::string(info.param.name); });

TEST(QtMainDialogTest, EscapeClosesTheDialog) {
  QtMainDialog window;
  window.show();
  QSignalSpy finished(&window, &QDialog::finished);
  // Escape is sent to the path field, not the dialog, so it has to travel up to the dialog to
  // close it.
  QTest::keyClick(window.Control(IDC_FIRMWARE_PATH), Qt::Key_Escape);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(window.isVisible());
}

TEST(QtMainDialogTest, DeviceListFillingIsNotAUserChoice) {
  QtMainDialog window;
  QSignalSpy activated(&window, &QtMainDialog::deviceActivated);
  // Items are name and path pairs; the last argument is the index to select, here Alpha.
  window.SetDeviceItems({{"Alpha", "/dev/hidraw1"}, {"Beta", "/dev/hidraw0"}}, 0);
  auto* combo = qobject_cast<QComboBox*>(window.Control(IDC_DEVICE_LIST));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Alpha"));
  // Filling and selecting from code must not raise deviceActivated, which is kept for the user's
  // own choice.
  EXPECT_EQ(activated.count(), 0);

  // An empty list with index -1 must leave the combo with nothing selected.
  window.SetDeviceItems({}, -1);
  EXPECT_EQ(combo->count(), 0);
  EXPECT_EQ(combo->currentIndex(), -1);
}

TEST(QtMainDialogTest, ProgressBarShowsRangeAndPinnedPosition) {
  QtMainDialog window;
  auto* bar = qobject_cast<QProgressBar*>(window.Control(IDC_PROGRESS));
  ASSERT_NE(bar, nullptr);
  window.SetProgressRange(1000);
  window.SetProgressPosition(0);
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar->value(), 0);
  window.SetProgressPosition(640);
  EXPECT_EQ(bar->value(), 640);
  EXPECT_TRUE(bar->isTextVisible());
  // 640 of a 0 to 1000 range gives 64%.
  EXPECT_EQ(bar->text(), "64%");
  // 5000 exceeds the range and is clamped to the maximum, 1000.
  window.SetProgressPosition(5000);  // beyond the range: shown full, not ignored
  EXPECT_EQ(bar->value(), 1000);

  // An empty range is an empty bar, not the busy animation of a 0 .. 0 range.
  window.SetProgressRange(0);
  window.SetProgressPosition(0);
  // QProgressBar shows a busy indicator when minimum and maximum are both 0, so a zero range must
  // still leave minimum below maximum.
  EXPECT_LT(bar->minimum(), bar->maximum());
  EXPECT_EQ(bar->value(), 0);
}

// The wait for a keyboard's return has this timer alone: it fires once, and a second request
// replaces the first rather than adding a second firing.
TEST(QtMainDialogTest, DeviceReturnTimerFiresOnceForTheLastRequest) {
  QtMainDialog window;
  QSignalSpy fired(&window, &QtMainDialog::deviceReturnTimerFired);
  // The 60 ms start replaces the 10 ms one: at 30 ms nothing has fired, though the first timer
  // would have.
  window.StartDeviceReturnTimer(std::chrono::milliseconds(10));
  window.StartDeviceReturnTimer(std::chrono::milliseconds(60));
  QTest::qWait(30);
  EXPECT_EQ(fired.count(), 0);
  // Waits up to 5 s for the one firing, then 100 ms more to show that no second firing follows.
  ASSERT_TRUE(fired.wait(5000));
  QTest::qWait(100);
  EXPECT_EQ(fired.count(), 1);
}

TEST(QtMainDialogTest, AboutBoxOpensFromF1AndClosesWithOk) {
  QtMainDialog window;
  window.show();
  // The & marks A as the action's mnemonic.
  EXPECT_EQ(window.AboutAction().text(), QStringLiteral("About(&A)..."));
  EXPECT_EQ(window.AboutAction().shortcut(), QKeySequence(Qt::Key_F1));

  QString title;
  QStringList texts;
  // trigger() opens the box modally and returns only once it has closed, so the box is inspected
  // from a zero-delay timer that runs inside the box's own event loop.
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<QtAboutDlg*>(QApplication::activeModalWidget());
    // If no modal box is found, title stays empty and the title check below fails.
    if (about == nullptr)
      return;
    title = about->windowTitle();
    for (const QLabel* label : about->findChildren<QLabel*>())
      texts << label->text();
    for (QPushButton* button : about->findChildren<QPushButton*>()) {
      // Clicking OK closes the box, which is what lets trigger() return.
      if (button->text() == QStringLiteral("OK"))
        button->click();
    }
  });
  window.AboutAction().trigger();  // returns once the box has closed
  EXPECT_EQ(title, QStringLiteral("About Halvane Firmware Updater"));
  EXPECT_TRUE(texts.contains(QStringLiteral("Halvane Firmware Updater\uFF0CV1.00")));
  EXPECT_TRUE(window.isVisible());
}

// The log's context menu, and Ctrl+A then Ctrl+C: the requests reach the logic, and a
// selection, however large, never shows.
TEST(QtMainDialogTest, LogMenuAndKeysAskForCopyAndSave) {
  QtMainDialog window;
  window.show();
  QtColorListBox& log = window.LogList();
  QSignalSpy copyAll(&window, &QtMainDialog::copyLogRequested);
  QSignalSpy copyRows(&window, &QtMainDialog::copyLogRowsRequested);
  QSignalSpy save(&window, &QtMainDialog::saveLogRequested);

  QStringList offered;
  // Starts true, so a menu that never opens leaves the expectation failing instead of passing by
  // default.
  bool enabledWhenEmpty = true;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr)
      return;
    for (const QAction* action : menu->actions())
      offered << action->text();
    // Read while the menu is open and the log still empty, when copying must be disabled.
    enabledWhenEmpty = window.CopyLogAction().isEnabled();
    menu->close();
  });
  // A mouse context-menu event at a point inside the viewport, with the matching global position,
  // as a right-click would send.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 10),
                          log.viewport()->mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(log.viewport(), &click);  // returns once the menu has closed
  // The empty entry is the separator between the log actions and About.
  EXPECT_EQ(offered, (QStringList{"Copy log", "Save log\u2026", "", "About(&A)..."}));
  EXPECT_FALSE(enabledWhenEmpty);

  for (int i = 0; i < 3; ++i)
    window.AppendLogRow("line " + std::to_string(i), i == 1 ? kLogColorRed : 0);
  QMenu menu;
  // FillLogMenu is called again now that the log has rows, as opening the menu would, before the
  // enabled state is checked.
  window.FillLogMenu(menu);
  ASSERT_TRUE(window.CopyLogAction().isEnabled());
  window.CopyLogAction().trigger();
  window.SaveLogAction().trigger();
  // Each action raised its own request exactly once.
  EXPECT_EQ(copyAll.count(), 1);
  EXPECT_EQ(save.count(), 1);

  log.setFocus();
  const QImage unselected = log.viewport()->grab().toImage();
  QTest::keyClick(&log, Qt::Key_A, Qt::ControlModifier);
  // Ctrl+A selects all three rows, yet the viewport below must look exactly as it did unselected.
  EXPECT_EQ(window.SelectedLogRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(log.viewport()->grab().toImage(), unselected);
  QTest::keyClick(&log, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copyRows.count(), 1);
  // Ctrl+C asks for the selected rows: copyAll keeps its count of 1 from the menu action.
  EXPECT_EQ(copyAll.count(), 1);

  // Ctrl-click adds a row to the selection, as in any list.
  QTest::mouseClick(log.viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(10, log.RowHeight() / 2));
  QTest::mouseClick(log.viewport(), Qt::LeftButton, Qt::ControlModifier,
                    QPoint(10, 2 * log.RowHeight() + log.RowHeight() / 2));
  // The plain click selects row 0 alone and the Ctrl-click adds row 2, skipping row 1.
  EXPECT_EQ(window.SelectedLogRows(), (std::vector<int>{0, 2}));
}

// The layout at whatever DPI and scale the test runs with (CMake runs this suite again at
// several): the template's size is the smallest, and what is added goes to the log and the
// path field while the buttons keep to their edges.
TEST(ScaledLayoutTest, WindowGrowsFromItsTemplateSize) {
  QtMainDialog window;
  window.show();
  // Geometry is only settled once the window is shown, so the size is read after it becomes
  // visible.
  ASSERT_TRUE(PumpUntil([&] { return window.isVisible(); }));
  const QSize smallest = window.size();
  // The shown size must be the minimum: the window can grow from it but never shrink below it.
  EXPECT_EQ(window.minimumSize(), smallest);

  const std::vector<int> ids = {
      IDC_FIRMWARE_PATH, IDC_UPDATE,      IDC_LOG_LIST,    IDC_NOTE,        IDC_BROWSE,
      IDC_PROGRESS,      IDC_GET_VERSION, IDC_LINK_GITHUB, IDC_DEVICE_LIST, IDC_FIRMWARE_LABEL};
  std::map<int, QRect> before;
  for (const int id : ids)
    before[id] = window.Control(id)->geometry();

  const int dx = 130;
  const int dy = 90;
  window.resize(smallest + QSize(dx, dy));
  ASSERT_EQ(window.size(), smallest + QSize(dx, dy));
  // moved is the expected shift of the top-left corner, grown the expected increase in size.
  struct Change {
    int id;
    QPoint moved;
    QSize grown;
  };
  // The added width is split across the top row: the device list grows by dx/2, and the path field
  // moves right by dx/2 and takes the rest, as does its label's move; with dx 130 that is 65 and
  // 65, and an odd dx would give the path the extra pixel. The log takes all added height, and
  // controls below it move down by dy.
  const std::vector<Change> changes = {
      {IDC_FIRMWARE_PATH, {dx / 2, 0}, {dx - dx / 2, 0}},
      {IDC_UPDATE, {dx, dy}, {0, 0}},
      {IDC_LOG_LIST, {0, 0}, {dx, dy}},
      {IDC_NOTE, {0, dy}, {dx, 0}},
      {IDC_BROWSE, {dx, 0}, {0, 0}},
      {IDC_PROGRESS, {0, 0}, {dx, 0}},
      {IDC_GET_VERSION, {dx, dy}, {0, 0}},
      {IDC_LINK_GITHUB, {0, dy}, {0, 0}},
      {IDC_DEVICE_LIST, {0, 0}, {dx / 2, 0}},
      {IDC_FIRMWARE_LABEL, {dx / 2, 0}, {0, 0}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.id);
    const QRect now = window.Control(change.id)->geometry();
    EXPECT_EQ(now.topLeft(), before[change.id].topLeft() + change.moved);
    EXPECT_EQ(now.size(), before[change.id].size() + change.grown);
    // No control may reach outside the resized window.
    EXPECT_TRUE(window.rect().contains(now));
  }

  // 40 pixels under the minimum in each direction; the window stays at its smallest size, and
  // every control returns to where it first was.
  window.resize(smallest - QSize(40, 40));  // the smallest size holds
  EXPECT_EQ(window.size(), smallest);
  for (const int id : ids)
    EXPECT_EQ(window.Control(id)->geometry(), before[id]) << id;
}

TEST(ScaledLayoutTest, DeviceListShowsWholeNamesAndThePathWhereANameDoesNotFit) {
  QtMainDialog window;
  window.show();
  auto* combo = qobject_cast<QComboBox*>(window.Control(IDC_DEVICE_LIST));
  ASSERT_NE(combo, nullptr);
  const QString longName =
      QStringLiteral("Halvane HV-K75 Wireless Mechanical Keyboard, Bootloader Interface");
  // The long name is far wider than the list, so it is the case where a name does not fit.
  window.SetDeviceItems({{"K75", "/dev/hidraw3"}, {longName.toStdString(), "/dev/hidraw7"}}, 0);

  // With K75 current the combo itself has no tooltip.
  EXPECT_EQ(combo->toolTip(), QString());  // a name that fits needs no tooltip
  // Each item carries its device path as an item tooltip, whether or not its name fits.
  EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/hidraw7"));
  combo->setCurrentIndex(1);
  // Once the long name is current, the combo's tooltip holds both the whole name and its path.
  EXPECT_TRUE(combo->toolTip().contains(longName)) << combo->toolTip().toStdString();
  EXPECT_TRUE(combo->toolTip().contains(QStringLiteral("/dev/hidraw7")));

  combo->showPopup();
  // The popup view only gets its final size once shown, so the event loop runs until it is
  // visible.
  ASSERT_TRUE(PumpUntil([&] { return combo->view()->isVisible(); }));
  // As wide as the longest name, unless the screen is narrower.
  const int popupWidth = combo->view()->window()->width();
  const int screenWidth = combo->view()->window()->screen()->availableGeometry().width();
  // Either the viewport is at least as wide as the long name's rendered text, or the popup is
  // already as wide as the screen allows.
  EXPECT_TRUE(combo->view()->viewport()->width() >=
                  combo->fontMetrics().horizontalAdvance(longName) ||
              popupWidth >= screenWidth)
      << combo->view()->viewport()->width() << " in a popup of " << popupWidth << " on "
      << screenWidth;
  combo->hidePopup();

  // Clearing the list also clears the tooltip left by the long name.
  window.SetDeviceItems({}, -1);
  EXPECT_EQ(combo->toolTip(), QString());
}

TEST(ScaledLayoutTest, AboutBoxShowsItsTextsWhole) {
  QtAboutDlg about;
  about.show();
  ASSERT_TRUE(PumpUntil([&] { return about.isVisible(); }));
  int texts = 0;
  for (const QLabel* label : about.findChildren<QLabel*>()) {
    if (label->text().isEmpty())
      continue;  // the icon
    ++texts;
    SCOPED_TRACE(label->text().toStdString());
    // A label no smaller than its size hint shows its text without clipping.
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_GE(label->height(), label->sizeHint().height());
    EXPECT_TRUE(about.rect().contains(label->geometry()));
  }
  // Exactly two labels have text; the one without text is skipped above.
  EXPECT_EQ(texts, 2);
  for (const QPushButton* button : about.findChildren<QPushButton*>())
    EXPECT_TRUE(about.rect().contains(button->geometry()));
}

TEST(OpenFileDialogTest, OffersTheFiltersInOrderWithTheFirstChosen) {
  QFileDialog dialog;
  // Each filter is a label and pattern pair; the labels alone become nameFilters, in the given
  // order, and the third argument is the default suffix.
  ConfigureOpenFileDialog(dialog,
                          {{"Dravento Firmware Files(*.dfw)", "*.dfw"},
                           {"Intel Hex Files(*.hex)", "*.hex"},
                           {"Bin Files(*.bin)", "*.bin"},
                           {"All Files(*.*)", "*.*"}},
                          "dfw");
  EXPECT_EQ(dialog.nameFilters(),
            (QStringList{"Dravento Firmware Files(*.dfw)", "Intel Hex Files(*.hex)",
                         "Bin Files(*.bin)", "All Files(*.*)"}));
  EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("Dravento Firmware Files(*.dfw)"));
  EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("dfw"));
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);

  const QTemporaryDir folder;
  QFileDialog inFolder;
  // The fourth argument is the folder the dialog opens in.
  ConfigureOpenFileDialog(inFolder, {{"All Files(*.*)", "*.*"}}, "dfw",
                          folder.path().toStdString());
  // Both sides are made absolute through QDir, so differing spellings of the same folder still
  // compare equal.
  EXPECT_EQ(inFolder.directory().absolutePath(), QDir(folder.path()).absolutePath());
}

TEST(SaveFileDialogTest, OffersTheNameAndAsksBeforeReplacing) {
  QFileDialog dialog;
  // The fourth argument is the proposed file name.
  ConfigureSaveFileDialog(dialog, {{"Text Files(*.txt)", "*.txt"}, {"All Files(*.*)", "*.*"}},
                          "txt", "halvane-updater-log-20261217-100503.txt");
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog.nameFilters(), (QStringList{"Text Files(*.txt)", "All Files(*.*)"}));
  EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("Text Files(*.txt)"));
  EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("txt"));
  // DontConfirmOverwrite is left off, so the dialog asks before replacing an existing file.
  EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
  // The proposed name becomes the single selected file.
  ASSERT_EQ(dialog.selectedFiles().size(), 1);
  EXPECT_EQ(QFileInfo(dialog.selectedFiles().front()).fileName(),
            QStringLiteral("halvane-updater-log-20261217-100503.txt"));
}

}  // namespace
}  // namespace halvane

#include "qt_main_dialog_test.moc"
