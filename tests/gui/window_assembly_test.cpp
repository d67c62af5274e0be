// The window as built: widget tree, texts, styles, the logo row, the key fallback, the close path.
#include "gui/qendral_terminal.h"
#include "gui/terminal_texts.h"
#include "support/test_window.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace qendral;
using qendral::testing::TestWindow;
using qendral::testing::WindowSetup;

// Runs the test in a fresh working directory, which is where a program run outside its
// installation looks for its logo.
class InWorkingDirectory {
public:
    InWorkingDirectory()
        : before_(fs::current_path()), dir_(fs::temp_directory_path() / ("qendral-window-" + std::to_string(getpid())))
    {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    ~InWorkingDirectory()
    {
        fs::current_path(before_);
        fs::remove_all(dir_);
    }
    fs::path file(const char* name) const { return dir_ / name; }

private:
    fs::path before_, dir_;
};

// The window as built, before anything shows it.
const WindowSetup unshown{.shown = false};

QStringList layout_order(const QendralTerminal& w)
{
    QStringList names;
    for (int i = 0; i < w.layout->count(); ++i) {
        QLayoutItem* item = w.layout->itemAt(i);
        if (item->widget())
            names << item->widget()->objectName();
        else if (item->layout())
            for (int j = 0; j < item->layout()->count(); ++j)
                names << item->layout()->itemAt(j)->widget()->objectName();
    }
    return names;
}

TEST(WindowAssembly, WidgetTreeInOrderWithEveryTextAndStyle)
{
    InWorkingDirectory cwd; // no logo here
    TestWindow win(unshown);
    QendralTerminal& w = *win.w;

    EXPECT_EQ(w.windowTitle(), "[ QENDRAL_OS : REDEDORAV_PRO ]");
    EXPECT_EQ(w.size(), QSize(800, 950));
    EXPECT_EQ(w.styleSheet(), "background-color: #050505; color: #00f2ff; font-family: 'Courier New';");

    EXPECT_EQ(layout_order(w),
              QStringList({"time_display", "health_label", "timeout_label", "header", "wpm_label", "start_btn",
                           "mute_btn", "vol_caption", "vol_slider", "name_input", "canvas", "uplink_btn", "stop_btn"}));

    struct Row {
        QLabel* label;
        const char* text;
        const char* style;
    };
    const Row rows[] = {
        {w.time_display, "SYSTEM_TIME: --:--:--",
         "color: #00f2ff; font-size: 14px; font-weight: bold; border: 1px solid #00f2ff; padding: 5px;"},
        {w.health_label, ">>> SYS_LOAD: 0% | RAM_LOAD: 0%", "color: rgba(0, 242, 255, 0.6); font-size: 10px;"},
        {w.timeout_label, ">>> SECURITY_LOCK: 300s", "color: #ff3c3c; font-size: 10px; font-weight: bold;"},
        {w.header, ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION", ""},
        {w.wpm_label, "WPM: 0.00 | ACCURACY: 100.00%", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.label->text(), r.text);
        EXPECT_EQ(r.label->styleSheet(), r.style) << r.text;
        EXPECT_EQ(r.label->alignment(), Qt::AlignCenter) << r.text;
    }

    EXPECT_EQ(w.start_btn->text(), "[ INITIALIZE_MISSION ]");
    EXPECT_EQ(w.start_btn->styleSheet(), "background-color: #002222; color: #00f2ff; height: 40px; font-weight: bold;");
    EXPECT_TRUE(w.start_btn->isEnabled());
    EXPECT_EQ(w.mute_btn->text(), "[ SOUND: ON ]");
    EXPECT_EQ(w.mute_btn->minimumWidth(), 150);
    EXPECT_EQ(w.mute_btn->maximumWidth(), 150);
    EXPECT_EQ(w.findChild<QLabel*>("vol_caption")->text(), "VOL:");
    EXPECT_EQ(w.vol_slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(w.vol_slider->minimum(), 0);
    EXPECT_EQ(w.vol_slider->maximum(), 100);
    EXPECT_TRUE(w.name_input->text().isEmpty());
    EXPECT_EQ(w.name_input->placeholderText(), "ENTER_OPERATIVE_ID...");
    EXPECT_EQ(w.uplink_btn->text(), "[ UPLINK_TO_COMMAND ]");
    EXPECT_TRUE(w.uplink_btn->isHidden());
    EXPECT_EQ(w.stop_btn->text(), "[ TERMINATE_SESSION ]");
    EXPECT_FALSE(w.stop_btn->isHidden());

    // The chart row: dark figure and plot area, cyan ticks and labels, no data yet.
    EXPECT_EQ(w.canvas->chart(), w.figure);
    EXPECT_EQ(w.figure->backgroundBrush().color(), QColor("#050505"));
    EXPECT_EQ(w.figure->plotAreaBackgroundBrush().color(), QColor("#050505"));
    EXPECT_TRUE(w.figure->isPlotAreaBackgroundVisible());
    for (QValueAxis* axis : {w.ax.x, w.ax.y}) {
        EXPECT_EQ(axis->labelsColor(), QColor("#00f2ff"));
        EXPECT_EQ(axis->linePenColor(), QColor("#00f2ff"));
    }
    EXPECT_EQ(w.wpm_line->count(), 0);

    // Both histories start at the point (0, 0), as whole numbers.
    EXPECT_EQ(w.wpm_history, std::vector<Number>{Number::integer(0)});
    EXPECT_EQ(w.time_history, std::vector<Number>{Number::integer(0)});
}

// A new window is Ready: no mission, current, sound on at half volume, the inactivity countdown
// started now, the listener started once and the heartbeat running.
TEST(WindowAssembly, NewWindowStartsReadyWithItsListenerAndHeartbeatRunning)
{
    TestWindow win(unshown);
    QendralTerminal& w = *win.w;
    EXPECT_FALSE(w.mission_active);
    EXPECT_TRUE(w.is_current);
    EXPECT_TRUE(w.sound_enabled);
    // The slider shows 50 and the volume is 0.5 without change_volume having run.
    EXPECT_EQ(w.vol_slider->value(), 50);
    EXPECT_EQ(w.volume, 0.5);
    EXPECT_EQ(w.last_activity_time.load(), win.clock.monotonic());
    EXPECT_EQ(w.timeout_limit, 300);
    EXPECT_EQ(w.engine->start_time, win.clock.now());
    EXPECT_EQ(win.probe->starts, 1);
    EXPECT_TRUE(w.listening_system_wide());
    // The heartbeat runs from construction, every half second.
    EXPECT_TRUE(w.timer->isActive());
    EXPECT_EQ(w.timer->interval(), 500);
    EXPECT_FALSE(w.timer->isSingleShot());
    EXPECT_FALSE(w.isVisible()); // shown by the caller, after construction
}

TEST(WindowAssembly, LogoRowComesFirstScaledToFitOrIsLeftOut)
{
    struct Case {
        const char* what;
        QSize image; // empty: no file
        bool corrupt;
        QSize shown; // empty: no logo row
    };
    const Case cases[] = {
        {"square logo", {240, 240}, false, {100, 100}},
        {"wide logo keeps its aspect", {300, 150}, false, {100, 50}},
        {"small logo is scaled up to fit", {40, 80}, false, {50, 100}},
        {"missing file", {}, false, {}},
        {"undecodable data", {}, true, {}},
    };
    for (const Case& c : cases) {
        InWorkingDirectory cwd;
        if (!c.image.isEmpty()) {
            QImage img(c.image, QImage::Format_RGB32);
            img.fill(QColor("#00f2ff"));
            ASSERT_TRUE(img.save(QString::fromStdString(cwd.file("logo.jpg").string()), "JPG"));
        }
        if (c.corrupt)
            std::ofstream(cwd.file("logo.jpg"), std::ios::binary) << "\xff\xd8\xff\xe0 not really a jpeg";

        TestWindow win(unshown);
        QendralTerminal& w = *win.w;
        const QString first = w.layout->itemAt(0)->widget()->objectName();
        if (c.shown.isEmpty()) {
            EXPECT_EQ(w.logo_label, nullptr) << c.what;
            EXPECT_EQ(first, "time_display") << c.what;
        } else {
            ASSERT_NE(w.logo_label, nullptr) << c.what;
            EXPECT_EQ(first, "logo_label") << c.what;
            EXPECT_EQ(w.logo_label->pixmap().size(), c.shown) << c.what;
            EXPECT_EQ(w.logo_label->alignment(), Qt::AlignCenter) << c.what;
        }
    }
}

TEST(WindowAssembly, EveryCloseStopsTheListenerAndClosingTwiceIsHarmless)
{
    TestWindow win(unshown);
    QendralTerminal& w = *win.w;
    w.show();
    ASSERT_TRUE(w.isVisible());
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(win.probe->running);
    EXPECT_GE(win.probe->stops, 1);
    w.close();
    EXPECT_FALSE(w.isVisible());
}

// Where the desktop has no system-wide listener, presses in the program's own window count.
TEST(WindowAssembly, WithoutASystemWideListenerOwnWindowKeysCountOnce)
{
    TestWindow win({.listener_starts = false, .shown = false});
    QendralTerminal& w = *win.w;
    EXPECT_FALSE(w.listening_system_wide());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.start_mission();
    w.name_input->setFocus();

    QWindow* window = w.windowHandle();
    for (char c : std::string("ab c"))
        QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Backspace);
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Shift);
    EXPECT_EQ(w.engine->total_chars.load(), 4u);
    EXPECT_EQ(w.engine->errors.load(), 1u);
    EXPECT_EQ(w.name_input->text(), "ab "); // the keys still reach the focused widget
    w.close();
}

TEST(WindowAssembly, WithASystemWideListenerOwnWindowKeysAreNotCountedTwice)
{
    TestWindow win(unshown);
    QendralTerminal& w = *win.w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.start_mission();
    for (char c : std::string("abc"))
        QTest::keyClick(w.windowHandle(), c);
    EXPECT_EQ(w.engine->total_chars.load(), 0u); // only the listener reports presses
    w.close();
}

// When the keys counted are only those typed into the window, a row in the lock's style says so
// directly under the lock, and why decides its text. With system-wide capture there is no row.
TEST(WindowAssembly, WithoutSystemWideCaptureARowUnderTheLockSaysSo)
{
    struct Case {
        const char* what;
        bool listener_starts, input_access_denied;
        const char* row; // null: no row
    };
    const Case cases[] = {
        {"system-wide capture", true, false, nullptr},
        {"keyboards this user may not read", false, true, ">>> KEY_CAPTURE: THIS_WINDOW_ONLY [ NO_INPUT_ACCESS ]"},
        {"nothing to listen to", false, false, ">>> KEY_CAPTURE: THIS_WINDOW_ONLY"},
    };
    for (const Case& c : cases) {
        TestWindow win(
            {.listener_starts = c.listener_starts, .input_access_denied = c.input_access_denied, .shown = false});
        QendralTerminal& w = *win.w;
        QStringList expected = {"time_display", "health_label", "timeout_label", "header",     "wpm_label",
                                "start_btn",    "mute_btn",     "vol_caption",   "vol_slider", "name_input",
                                "canvas",       "uplink_btn",   "stop_btn"};
        if (!c.row) {
            EXPECT_EQ(w.capture_label, nullptr) << c.what;
            EXPECT_EQ(w.findChild<QLabel*>("capture_label"), nullptr) << c.what;
            EXPECT_EQ(layout_order(w), expected) << c.what;
            continue;
        }
        expected.insert(3, "capture_label");
        EXPECT_EQ(layout_order(w), expected) << c.what;
        ASSERT_NE(w.capture_label, nullptr) << c.what;
        EXPECT_EQ(w.capture_label->text(), c.row) << c.what;
        EXPECT_EQ(w.capture_label->styleSheet(), "color: #ff3c3c; font-size: 10px; font-weight: bold;") << c.what;
        EXPECT_EQ(w.capture_label->alignment(), Qt::AlignCenter) << c.what;
    }
}

// A listener that stops on its own while the window is open (its X server or its devices gone):
// at the next tick the window counts its own keys and the row says so, once.
TEST(WindowAssembly, ListenerThatStopsOnItsOwnHandsOverToTheWindowAtTheNextTick)
{
    TestWindow win(unshown);
    QendralTerminal& w = *win.w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.start_mission();
    QTest::keyClick(w.windowHandle(), 'a');
    EXPECT_EQ(w.engine->total_chars.load(), 0u);

    win.probe->running = false;
    EXPECT_FALSE(w.listening_system_wide());
    w.update_telemetry();
    ASSERT_NE(w.capture_label, nullptr) << "no row after the tick";
    EXPECT_EQ(w.capture_label->text(), ">>> KEY_CAPTURE: THIS_WINDOW_ONLY");
    EXPECT_EQ(w.layout->indexOf(w.capture_label), w.layout->indexOf(w.timeout_label) + 1);
    QTest::keyClick(w.windowHandle(), 'b');
    QTest::keyClick(w.windowHandle(), Qt::Key_Backspace);
    EXPECT_EQ(w.engine->total_chars.load(), 1u);
    EXPECT_EQ(w.engine->errors.load(), 1u);

    w.update_telemetry();
    EXPECT_EQ(w.findChildren<QLabel*>("capture_label").size(), 1);
    QTest::keyClick(w.windowHandle(), 'c');
    EXPECT_EQ(w.engine->total_chars.load(), 2u) << "a key counted twice";
    w.close();
}

// The close path stops the listener itself: a tick after it (the inactivity close runs inside
// one) is no listener stopping on its own.
TEST(WindowAssembly, ListenerStoppedByTheCloseIsNoReasonForTheRow)
{
    TestWindow win(unshown);
    QendralTerminal& w = *win.w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.close();
    ASSERT_FALSE(win.probe->running);
    w.update_telemetry();
    EXPECT_EQ(w.capture_label, nullptr);
}

// The score server refuses an operative id longer than 64 characters, so the field takes no more:
// typing 70 keeps the first 64, and so does pasting.
TEST(WindowAssembly, OperativeIdFieldKeepsAtMostSixtyFourCharacters)
{
    TestWindow win;
    QendralTerminal& w = *win.w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.name_input->setFocus();

    QString typed;
    for (int i = 0; i < 70; ++i)
        typed += QChar(u'A' + i % 26);
    QTest::keyClicks(w.name_input, typed);
    EXPECT_EQ(w.name_input->text(), typed.left(64));
    QTest::keyClick(w.name_input, Qt::Key_Backspace);
    QTest::keyClicks(w.name_input, "XYZ");
    EXPECT_EQ(w.name_input->text(), typed.left(63) + "X");

    w.name_input->clear();
    w.name_input->insert(typed); // what a paste does
    EXPECT_EQ(w.name_input->text().size(), 64);
    w.close();
}

// The score server refuses an operative id holding a control character or a bidirectional
// embedding, override or isolate. None of them gets into the field, however it comes (a
// paste, an input method, a program); the rest of the text does, the cursor stays after what
// went in, and zero-width joiners, which some scripts need, are kept.
TEST(WindowAssembly, OperativeIdFieldLeavesOutWhatTheServerRefuses)
{
    TestWindow win;
    QendralTerminal& w = *win.w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.name_input->setFocus();
    struct Case {
        const char* name;
        QString pasted;
        QString kept;
    };
    const QString grin = QString::fromUtf16(u"\U0001F600");
    const Case cases[] = {
        {"an escape sequence", QString::fromUtf16(u"NE\u001b]0;x\u0007O"), "NE]0;xO"},
        {"NUL, a tab and a line break", QString("A") + QChar(0) + "B\tC\r\nD", "ABCD"},
        {"DEL and C1 controls", QString::fromUtf16(u"A\u007fB\u0080C\u009bD\u009fE"), "ABCDE"},
        {"a right-to-left override", QString::fromUtf16(u"ADMIN\u202eNIMDA"), "ADMINNIMDA"},
        {"embeddings and isolates", QString::fromUtf16(u"\u202aA\u202cB\u2066C\u2069"), "ABC"},
        {"a character outside the BMP beside an override", grin + QString::fromUtf16(u"\u202d") + grin, grin + grin},
        {"zero-width joiners and non-joiners",
         QString::fromUtf16(u"\u0915\u094d\u200d\u0937 \U0001F469\u200d\U0001F4BB \u200c"),
         QString::fromUtf16(u"\u0915\u094d\u200d\u0937 \U0001F469\u200d\U0001F4BB \u200c")},
        {"the refused characters' neighbours", QString::fromUtf16(u"~\u00a0\u2029\u202f\u2065\u206a"),
         QString::fromUtf16(u"~\u00a0\u2029\u202f\u2065\u206a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.name_input->clear();
        w.name_input->insert(c.pasted); // what a paste does
        EXPECT_EQ(w.name_input->text(), c.kept);
        EXPECT_EQ(w.name_input->cursorPosition(), c.kept.size());
    }

    // Pasted between two characters, the cursor ends after what went in.
    w.name_input->setText("ABCD");
    w.name_input->setCursorPosition(2);
    w.name_input->insert(QString::fromUtf16(u"\u202ex\u202c"));
    EXPECT_EQ(w.name_input->text(), "ABxCD");
    EXPECT_EQ(w.name_input->cursorPosition(), 3);

    // An input method's committed text.
    QInputMethodEvent composed;
    composed.setCommitString(QString::fromUtf16(u"\u2067Z\u0000"));
    QApplication::sendEvent(w.name_input, &composed);
    EXPECT_EQ(w.name_input->text(), "ABxZCD");

    w.name_input->setText(QString::fromUtf16(u"NE\u202eO"));
    EXPECT_EQ(w.name_input->text(), "NEO");
    w.close();
}

} // namespace
