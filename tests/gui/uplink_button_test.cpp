// The window side of the command link, against a real HTTPS score server on 127.0.0.1: the
// outdated header, and the uplink button with its texts, states and the figures it sends.
#include "audio/tone.h"
#include "gui/qendral_terminal.h"
#include "platform/local_time.h"
#include "support/disk_audio.h"
#include "support/https_test_server.h"
#include "support/test_window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace qendral;
using qendral::testing::HttpsTestServer;
using qendral::testing::Route;
using qendral::testing::score_path;
using qendral::testing::TestWindow;
using qendral::testing::WindowSetup;

// A shown window aimed at `link`, its load figures fixed.
WindowSetup linked(const LinkSettings& link)
{
    return {.link_settings = link, .fixed_load = true};
}

// The uploads the server received (the beacon's GET left out).
std::vector<qendral::testing::RecordedRequest> uploads(const HttpsTestServer& server)
{
    std::vector<qendral::testing::RecordedRequest> out;
    for (auto& r : server.requests())
        if (r.request_line.starts_with("POST "))
            out.push_back(r);
    return out;
}

std::string member(const std::string& body, const std::string& key)
{
    const auto at = body.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return "(missing)";
    const auto from = at + key.size() + 4;
    auto to = body.find(", \"", from);
    if (to == std::string::npos)
        to = body.size() - 1;
    return body.substr(from, to - from);
}

TEST(CommandLinkWindow, OutdatedBuildMarksTheHeaderUntilAMissionStarts)
{
    struct Case {
        std::string body;
        std::string header;
    };
    const Case cases[] = {
        {"1.2\n", ">>> [ OUTDATED_VERSION : 1.2 AVAILABLE ]"},
        {"", ">>> [ OUTDATED_VERSION :  AVAILABLE ]"},
        {"Zo\xc3\xab", ">>> [ OUTDATED_VERSION : Zo\xc3\xab AVAILABLE ]"},
        // Markup from the server is shown as text, not rendered.
        {"<b>1.2</b> <img src=\"logo.jpg\">", ">>> [ OUTDATED_VERSION : <b>1.2</b> <img src=\"logo.jpg\"> AVAILABLE ]"},
    };
    for (const Case& c : cases) {
        HttpsTestServer server({{"/version.txt", Route{200, c.body}}});
        TestWindow win(linked(server.settings()));
        EXPECT_FALSE(win.w->is_current);
        EXPECT_EQ(win.w->header->text().toStdString(), c.header);
        EXPECT_EQ(win.w->header->styleSheet(), "color: #ff0000; font-weight: bold;");
        EXPECT_EQ(win.w->header->textFormat(), Qt::PlainText);

        win.w->start_mission();
        EXPECT_EQ(win.w->header->text(), ">>> SYSTEM_STATUS: RECORDING_ACTIVE");
        EXPECT_EQ(win.w->header->styleSheet(), "color: #ff0000; font-weight: bold;"); // the style stays
    }

    HttpsTestServer current({{"/version.txt", Route{200, std::string(CURRENT_VERSION) + "\n"}}});
    TestWindow win(linked(current.settings()));
    EXPECT_TRUE(win.w->is_current);
    EXPECT_EQ(win.w->header->text(), ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION");
    EXPECT_EQ(win.w->header->styleSheet(), "");
    EXPECT_EQ(current.requests().size(), 1u);
}

// A beacon answer that is not one line of at most 64 characters is no answer: the header stays
// as built, and so does the window, whatever the server sent.
TEST(CommandLinkWindow, BeaconAnswerThatIsNoVersionLeavesHeaderAndWindowAsBuilt)
{
    std::string page = "<!DOCTYPE html>\n<html><head><title>Scores</title></head>\n<body>\n";
    for (int i = 0; i < 62; ++i)
        page += "<p>Welcome to the score board.</p>\n";
    page += "</body></html>\n"; // 66 lines in all
    std::string many_lines;
    for (int i = 0; i < 5000; ++i)
        many_lines += "1.2\n";
    const std::string short_line = "1.2-" + std::string(60, 'x'); // 64 characters
    struct Case {
        const char* what;
        std::string body;
        bool is_current;
        std::string header;
    };
    const Case cases[] = {
        {"a 66-line page", page, true, ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION"},
        {"5,000 lines", many_lines, true, ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION"},
        {"two lines", "1.2\n1.3\n", true, ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION"},
        {"65 characters", short_line + "x", true, ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION"},
        {"64 characters", short_line, false, ">>> [ OUTDATED_VERSION : " + short_line + " AVAILABLE ]"},
        {"empty", "", false, ">>> [ OUTDATED_VERSION :  AVAILABLE ]"},
        {"a version", "1.2\n", false, ">>> [ OUTDATED_VERSION : 1.2 AVAILABLE ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpsTestServer server({{"/version.txt", Route{200, c.body}}});
        TestWindow win(linked(server.settings()));
        QApplication::processEvents();
        EXPECT_EQ(win.w->is_current, c.is_current);
        EXPECT_EQ(win.w->header->text().toStdString(), c.header);
        EXPECT_EQ(win.w->size(), QSize(800, 950));
        EXPECT_LE(win.w->minimumSizeHint().height(), 950);
        EXPECT_LE(win.w->minimumSizeHint().width(), 800);
    }
}

TEST(CommandLinkWindow, FailedUploadMayBeRetriedAndSucceedsOnce)
{
    HttpsTestServer failing({{"/version.txt", Route{200, CURRENT_VERSION}}, {score_path, Route{201, "{}"}}});
    TestWindow win(linked(failing.settings()));
    QendralTerminal& w = *win.w;
    w.start_mission();
    win.type(50);
    w.terminate_mission();
    ASSERT_TRUE(w.uplink_btn->isVisible());
    EXPECT_EQ(w.uplink_btn->text(), "[ UPLINK_TO_COMMAND ]");

    w.uplink_btn->click();
    EXPECT_EQ(w.uplink_btn->text(), "[ UPLINK_FAILED ]");
    EXPECT_TRUE(w.uplink_btn->isEnabled());
    w.uplink_btn->click();
    EXPECT_EQ(w.uplink_btn->text(), "[ UPLINK_FAILED ]");
    EXPECT_TRUE(w.uplink_btn->isEnabled());
    EXPECT_EQ(failing.requests().size(), 3u); // the beacon and two tries

    HttpsTestServer accepting({{score_path, Route{200, "{}"}}});
    LinkSettings link = accepting.settings();
    TestWindow win2(linked(link));
    win2.w->start_mission();
    win2.type(5);
    win2.w->terminate_mission();
    win2.w->uplink_btn->click();
    EXPECT_EQ(win2.w->uplink_btn->text(), "[ UPLINK_SUCCESSFUL ]");
    EXPECT_FALSE(win2.w->uplink_btn->isEnabled());
}

// An upload blocks the window until its exchange ends, and clicks made meanwhile wait in the
// event queue. None of them starts another upload once the first is over.
TEST(CommandLinkWindow, ClicksDuringABlockingUploadStartNoSecondOne)
{
    HttpsTestServer server({{score_path, Route{500, "", 1, {}, "slow"}}}); // answers after 2 s
    TestWindow win(linked(server.settings()));
    QendralTerminal& w = *win.w;
    w.terminate_mission();
    QPushButton* button = w.uplink_btn;
    const QPointF centre = QRectF(button->rect()).center();

    // Three more clicks on the button while the server holds the first upload, delivered as
    // the window system delivers them: queued, to be handled once the exchange returns.
    std::vector<QEvent*> clicks;
    for (int i = 0; i < 3; ++i) {
        clicks.push_back(new QMouseEvent(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton,
                                         Qt::LeftButton, Qt::NoModifier));
        clicks.push_back(new QMouseEvent(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre),
                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    std::thread user([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (uploads(server).empty() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (QEvent* click : clicks)
            QCoreApplication::postEvent(button, click);
    });
    button->click();
    user.join();
    QTest::qWait(300); // what the clicks would start
    EXPECT_EQ(uploads(server).size(), 1u);
    EXPECT_EQ(button->text(), "[ UPLINK_FAILED ]");
    EXPECT_TRUE(button->isEnabled());

    // A click made after the exchange is a retry, like the first one.
    button->click();
    EXPECT_EQ(uploads(server).size(), 2u);
}

// A retry sends what the first try sent: the figures and times of the termination, however
// long the user took to type the operator id.
TEST(CommandLinkWindow, EveryTrySendsTheScoreOfTheTermination)
{
    HttpsTestServer server({{score_path, Route{500, ""}}});
    TestWindow win(linked(server.settings()));
    QendralTerminal& w = *win.w;
    const double start = win.clock.now();
    w.start_mission();
    win.type(100); // 20 words...
    w.on_press(KeyEvent::named(KeyEvent::Kind::backspace));
    win.clock.advance(30.0); // ...in half a minute
    w.terminate_mission();
    const double end = win.clock.now();

    win.clock.advance(45.0); // typing the operator id
    w.name_input->setText("NEO");
    w.uplink_btn->click();
    win.clock.advance(120.0);
    w.uplink_btn->click();

    const auto requests = uploads(server);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
    const std::string& body = requests[0].body;
    EXPECT_EQ(member(body, "username"), "\"NEO\"");
    EXPECT_EQ(member(body, "wpm"), "40.0"); // 100 characters / 5 / half a minute, not / 3.25 minutes
    EXPECT_EQ(member(body, "accuracy"), "99.0");
    EXPECT_EQ(member(body, "cpu_load"), "4.5");
    EXPECT_EQ(member(body, "ram_load"), "55.5");
    EXPECT_EQ(member(body, "start_time"), "\"" + local_timestamp(start) + "\"");
    EXPECT_EQ(member(body, "end_time"), "\"" + local_timestamp(end) + "\"");
    // What the operative read is what was sent.
    EXPECT_EQ(w.wpm_label->text(), "WPM: 40.0 | ACCURACY: 99.0%");
}

// Ready, terminated, then started: that mission was never terminated, so it is taken at the
// click, and each try sees it as of then. With no tick running, the statistics line shows what
// each try sent.
TEST(CommandLinkWindow, MissionBegunAfterTheTerminationIsTakenAtTheClick)
{
    HttpsTestServer server({{score_path, Route{500, ""}}});
    TestWindow win(linked(server.settings()));
    QendralTerminal& w = *win.w;
    w.terminate_mission(); // from Ready
    win.clock.advance(10.0);
    const double start = win.clock.now();
    w.start_btn->click();
    ASSERT_TRUE(w.mission_active);
    win.type(50);
    win.clock.advance(60.0);
    w.uplink_btn->click();
    const double first_click = win.clock.now();
    EXPECT_EQ(w.wpm_label->text(), "WPM: 10.0 | ACCURACY: 100.0%");
    win.clock.advance(60.0);
    w.uplink_btn->click();
    EXPECT_EQ(w.wpm_label->text(), "WPM: 5.0 | ACCURACY: 100.0%");

    const auto requests = uploads(server);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(member(requests[0].body, "wpm"), "10.0");
    EXPECT_EQ(member(requests[1].body, "wpm"), "5.0");
    EXPECT_EQ(member(requests[0].body, "start_time"), "\"" + local_timestamp(start) + "\"");
    EXPECT_EQ(member(requests[0].body, "end_time"), "\"" + local_timestamp(first_click) + "\"");
    EXPECT_EQ(member(requests[1].body, "end_time"), "\"" + local_timestamp(first_click + 60.0) + "\"");
}

TEST(CommandLinkWindow, UntouchedEngineAndOperatorIdAsTyped)
{
    struct Case {
        QString typed;
        std::string username;
    };
    const Case cases[] = {
        {"", "\"ANON_OPERATIVE\""},
        {"  ", "\"  \""},
        {" Jos\u00e9 ", "\" Jos\\u00e9 \""},
        // A lone surrogate (a broken pair from a paste or an input method) goes as U+FFFD; a
        // whole pair as the one character it makes.
        {QString(QChar(0xD800)) + "x", "\"\\ufffdx\""},
        {"x" + QString(QChar(0xDC00)), "\"x\\ufffd\""},
        {QString(QChar(0xDC00)) + QString(QChar(0xD800)), "\"\\ufffd\\ufffd\""},
        {QString::fromUtf16(u"\U0001F600"), "\"\\ud83d\\ude00\""},
        // What the server would refuse never reaches the field (see window_assembly_test).
        {QString::fromUtf16(u"NE\u202eO\u001b"), "\"NEO\""},
    };
    for (const Case& c : cases) {
        HttpsTestServer server({{score_path, Route{200, "{}"}}});
        TestWindow win(linked(server.settings()));
        win.w->terminate_mission(); // no mission ever started: the engine made at construction
        win.w->name_input->setText(c.typed);
        win.w->uplink_btn->click();
        const auto requests = uploads(server);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(member(requests[0].body, "username"), c.username);
        EXPECT_EQ(member(requests[0].body, "wpm"), "0.0");
        EXPECT_EQ(member(requests[0].body, "accuracy"), "100.0");
    }
}

// The outcome is heard too: the success tone once the server accepts, the error tone otherwise.
TEST(CommandLinkWindow, OutcomeIsSoundedByItsCue)
{
    const std::vector<std::int16_t> success_frames = synthesize_tone(SUCCESS_TONE.frequency, SUCCESS_TONE.duration);
    const std::vector<std::int16_t> error_frames = synthesize_tone(ERROR_TONE.frequency, ERROR_TONE.duration);
    const std::vector<std::vector<int>> tones = {qendral::testing::at_mixer_volume(success_frames, 64),
                                                 qendral::testing::at_mixer_volume(error_frames, 64)};
    struct Case {
        int status;
        std::size_t tone; // in `tones`
    };
    for (const Case c : {Case{200, 0}, Case{201, 1}, Case{500, 1}}) {
        SCOPED_TRACE(c.status);
        qendral::testing::DiskAudioFile disk; // before the window, which opens the output
        HttpsTestServer server({{score_path, Route{c.status, "{}"}}});
        auto win = std::make_unique<TestWindow>(linked(server.settings()));
        ASSERT_TRUE(win->w->audio_output->is_open());
        win->w->terminate_mission(); // from Ready: no start cue
        win->w->uplink_btn->click();
        ASSERT_TRUE(disk.wait_until_written(disk.bytes(), tones[c.tone].size()));
        win.reset();
        const auto hearing = qendral::testing::hear(disk.read(), tones);
        ASSERT_TRUE(hearing.explained) << hearing.why_not;
        ASSERT_EQ(hearing.heard.size(), 1u);
        EXPECT_EQ(hearing.heard[0].tone, c.tone);
        EXPECT_EQ(hearing.heard[0].count, 1);
    }
}

TEST(CommandLinkWindow, WithoutAServerTheWindowOpensAndTheUploadFailsCleanly)
{
    TestWindow win(linked(LinkSettings{})); // nothing configured
    QendralTerminal& w = *win.w;
    EXPECT_TRUE(w.is_current);
    EXPECT_EQ(w.header->text(), ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION");
    w.terminate_mission();
    w.uplink_btn->click();
    EXPECT_EQ(w.uplink_btn->text(), "[ UPLINK_FAILED ]");
    EXPECT_TRUE(w.uplink_btn->isEnabled());
}

TEST(CommandLinkWindow, KeyAppearsInNoWidget)
{
    HttpsTestServer server({{"/version.txt", Route{200, "1.2"}}, {score_path, Route{200, "{}"}}});
    TestWindow win(linked(server.settings()));
    win.w->terminate_mission();
    win.w->uplink_btn->click();
    ASSERT_EQ(win.w->uplink_btn->text(), "[ UPLINK_SUCCESSFUL ]");
    const QString key = QString::fromLatin1(qendral::testing::test_uplink_key);
    for (QWidget* widget : win.w->findChildren<QWidget*>()) {
        for (const char* property : {"text", "placeholderText", "toolTip", "windowTitle", "accessibleName"}) {
            const QVariant value = widget->property(property);
            if (value.isValid())
                EXPECT_FALSE(value.toString().contains(key)) << widget->objectName().toStdString() << "." << property;
        }
    }
}

} // namespace
