// Both exchanges against score servers that misbehave: each ends with its expected outcome
// within its time-outs, and the window is usable afterwards. Every row is a test of its own,
// so CTest runs the slow ones (bounded by the time-outs) side by side.
#include "gui/qendral_terminal.h"
#include "support/fake_listener.h"
#include "support/https_test_server.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace qendral;
using qendral::testing::FakeListener;
using qendral::testing::HttpsTestServer;
using qendral::testing::Route;
using qendral::testing::score_path;
using qendral::testing::ServerCertificate;

constexpr char version_path[] = "/version.txt";

enum class Exchange { beacon, upload };

struct Misbehaviour {
    const char* name;
    Route route; // how the misbehaving path answers
    ServerCertificate certificate = ServerCertificate::trusted;
};

struct Row {
    Exchange exchange;
    Misbehaviour misbehaviour;
    bool upload_succeeds; // upload rows: the expected result (beacon rows: always current)
    std::size_t requests; // how many requests of that exchange the server reads
};

Route route(int status, std::string body, int repeat = 1, std::map<std::string, std::string> headers = {},
            std::string behaviour = "answer")
{
    return Route{status, std::move(body), repeat, std::move(headers), std::move(behaviour)};
}

// The beacon's limits are 5 s per wait and 10 s in all, the upload's 10 s and 20 s. Each row
// must end within its exchange's whole limit, with a little room: most end far sooner, but how
// much sooner is the machine's load, not the program's.
const Misbehaviour oversized{"oversized_body", route(200, "1.2", 400'000)}; // 1.2 MB
const Misbehaviour not_utf8{"body_not_utf8",
                            route(200, "1.2\xff\xfe", 1, {{"Content-Type", "text/plain; charset=utf-8"}})};
const Misbehaviour trickle{"trickle_one_byte_a_second", route(200, "", 1, {}, "trickle")};
const Misbehaviour cut{"closes_mid_response", route(200, "1.2 and a good deal more text", 1, {}, "cut")};
const Misbehaviour stall{"stalled_tls_handshake", route(200, "1.2"), ServerCertificate::stall};
const Misbehaviour wrong_host{"wrong_host_name_on_certificate", route(200, "1.2"), ServerCertificate::wrong_host};
const Misbehaviour expired{"expired_certificate", route(200, "1.2"), ServerCertificate::expired};

Misbehaviour redirect_loop(const char* path)
{
    return {"redirect_loop", route(302, "", 1, {{"Location", std::string("https://127.0.0.1:{port}") + path}})};
}

const Row rows[] = {
    {Exchange::beacon, oversized, false, 1},
    {Exchange::beacon, not_utf8, false, 1},
    {Exchange::beacon, trickle, false, 1},
    {Exchange::beacon, redirect_loop(version_path), false, 6}, // the first and five redirects
    {Exchange::beacon, cut, false, 1},
    {Exchange::beacon, stall, false, 0},
    {Exchange::beacon, wrong_host, false, 0},
    {Exchange::beacon, expired, false, 0},
    // Only the status counts for an upload, so a 200 with an odd body is a success...
    {Exchange::upload, oversized, true, 1},
    {Exchange::upload, not_utf8, true, 1},
    // ...but a response that never completes is not one.
    {Exchange::upload, trickle, false, 1},
    {Exchange::upload, redirect_loop(score_path), false, 1},
    {Exchange::upload, cut, false, 1},
    {Exchange::upload, stall, false, 0},
    {Exchange::upload, wrong_host, false, 0},
    {Exchange::upload, expired, false, 0},
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double whole_limit(Exchange exchange)
{
    return exchange == Exchange::beacon ? 12.0 : 22.5;
}

std::size_t requests_to(const HttpsTestServer& server, const char* method)
{
    std::size_t n = 0;
    for (const auto& r : server.requests())
        n += r.request_line.starts_with(method) ? 1 : 0;
    return n;
}

// Usable: it takes typing, its buttons do what they say, and it closes.
void expect_window_usable(QendralTerminal& w)
{
    QApplication::processEvents();
    w.name_input->clear();
    QTest::keyClicks(w.name_input, "OPERATIVE_7");
    EXPECT_EQ(w.name_input->text(), "OPERATIVE_7");
    EXPECT_TRUE(w.stop_btn->isEnabled());
    w.stop_btn->click();
    if (w.isVisible()) // Ready or Recording: the first click terminates, the second closes
        w.stop_btn->click();
    EXPECT_FALSE(w.isVisible());
}

// Rows print as their names in failure messages.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << (row.exchange == Exchange::beacon ? "beacon " : "upload ") << row.misbehaviour.name;
}

class MisbehavingServer : public ::testing::TestWithParam<Row> {};

TEST_P(MisbehavingServer, EndsWithinItsTimeOutsAndLeavesTheWindowUsable)
{
    const Row& row = GetParam();
    std::map<std::string, Route> routes;
    if (row.exchange == Exchange::beacon) {
        routes[version_path] = row.misbehaviour.route;
    } else {
        routes[version_path] = route(200, std::string(CURRENT_VERSION) + "\n");
        routes[score_path] = row.misbehaviour.route;
    }
    HttpsTestServer server(routes, row.misbehaviour.certificate);

    TerminalServices services;
    services.make_listener = FakeListener::factory(std::make_shared<FakeListener::Probe>());
    services.link_settings = server.settings();

    auto start = std::chrono::steady_clock::now();
    QendralTerminal w(services);
    const double construction = seconds_since(start);
    w.show();
    EXPECT_TRUE(w.is_current);
    EXPECT_EQ(w.header->text(), ">>> SYSTEM_STATUS: READY_FOR_INITIALIZATION");

    if (row.exchange == Exchange::beacon) {
        EXPECT_LT(construction, whole_limit(row.exchange));
        EXPECT_EQ(requests_to(server, "GET "), row.requests);
    } else {
        w.start_mission();
        w.on_press(KeyEvent::character_key(U'x'));
        w.terminate_mission();
        start = std::chrono::steady_clock::now();
        w.uplink_btn->click();
        EXPECT_LT(seconds_since(start), whole_limit(row.exchange));
        EXPECT_EQ(w.uplink_btn->text(), row.upload_succeeds ? "[ UPLINK_SUCCESSFUL ]" : "[ UPLINK_FAILED ]");
        EXPECT_EQ(w.uplink_btn->isEnabled(), !row.upload_succeeds);
        EXPECT_EQ(requests_to(server, "POST "), row.requests);
    }
    expect_window_usable(w);
}

std::string row_name(const ::testing::TestParamInfo<Row>& info)
{
    return std::string(info.param.exchange == Exchange::beacon ? "beacon_" : "upload_") + info.param.misbehaviour.name;
}

INSTANTIATE_TEST_SUITE_P(Table, MisbehavingServer, ::testing::ValuesIn(rows), row_name);

} // namespace
