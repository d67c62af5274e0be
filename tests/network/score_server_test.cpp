// scripts/score-server, the local score server users try the upload with, taken at its word:
// the settings it prints are enough for both exchanges, it answers every upload of the table the
// plugin's suite runs too (tests/support/upload_cases.json) as the plugin does, applies the
// limits, listens on the loopback address unless told otherwise, and prints what it receives
// without letting a control character through to the terminal.
#include "network/score_server.h"
#include "network/https_client.h"
#include "support/child_process.h"
#include "support/fixed_sampler.h"
#include "support/https_test_server.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qendral;
using qendral::testing::ChildProcess;
using qendral::testing::FixedSampler;
using qendral::testing::TemporaryFolder;

constexpr char key[] = "SCORE_KEY_01234567";

std::vector<std::string> command(const std::string& folder, std::vector<std::string> options)
{
    std::vector<std::string> argv{QENDRAL_TEST_PYTHON,
                                  QENDRAL_TEST_SOURCE_DIR "/scripts/score-server",
                                  "--port",
                                  "0",
                                  "--folder",
                                  folder,
                                  "--key",
                                  key};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

struct ScoreServer {
    TemporaryFolder folder;
    ChildProcess process;
    std::map<std::string, std::string> exports; // what it tells the user to set
    std::string serving;                        // the "# serving ..." line
    int port = 0;

    explicit ScoreServer(std::vector<std::string> options = {"--host", "127.0.0.1"})
        : process(command(folder.path().string(), std::move(options)))
    {
        while (auto line = process.read_line(std::chrono::seconds(20))) {
            if (line->starts_with("# serving")) {
                serving = *line;
                const std::string& origin = exports["QENDRAL_SERVER_ORIGIN"];
                port = std::stoi(origin.substr(origin.rfind(':') + 1));
                return;
            }
            constexpr std::string_view prefix = "export ";
            if (line->starts_with(prefix)) {
                const auto eq = line->find('=');
                exports[line->substr(prefix.size(), eq - prefix.size())] = line->substr(eq + 1);
            }
        }
        throw std::runtime_error("scripts/score-server did not start");
    }

    LinkSettings settings(const char* uplink_key = nullptr)
    {
        return make_link_settings(exports["QENDRAL_SERVER_ORIGIN"].c_str(), uplink_key ? uplink_key : key,
                                  exports["SSL_CERT_FILE"].c_str());
    }

    // One upload of `body` to the score route at 127.0.0.1 (or `address`), with the given headers.
    HttpsResponse post(const std::string& body, std::vector<std::string> headers,
                       const std::string& address = "127.0.0.1")
    {
        HttpsRequest request;
        request.url = "https://" + address + ":" + std::to_string(port) + qendral::testing::score_path;
        request.headers = std::move(headers);
        request.post_body = body;
        request.max_body_bytes = 64 * 1024;
        request.ca_file = exports["SSL_CERT_FILE"];
        return https_exchange(request);
    }

    HttpsResponse upload(const std::string& body, const std::string& address = "127.0.0.1")
    {
        return post(body, {"Content-Type: application/json", std::string("X-Qendral-Key: ") + key}, address);
    }

    // The next line it prints; empty when none comes.
    std::string printed() { return process.read_line(std::chrono::seconds(5)).value_or(""); }
};

// An upload body as the program writes it, with members replaced (raw JSON) or removed (nullopt).
using Members = std::vector<std::pair<std::string, std::optional<std::string>>>;

std::string score_body(const Members& changes = {})
{
    Members members{{"username", R"("NEO")"},
                    {"wpm", "51.16"},
                    {"accuracy", "100.0"},
                    {"source", R"("desktop")"},
                    {"cpu_load", "0.6"},
                    {"ram_load", "2.5"},
                    {"start_time", R"("2026-12-20 22:47:20")"},
                    {"end_time", R"("2026-12-20 22:47:21")"}};
    for (const auto& [name, value] : changes) {
        bool found = false;
        for (auto& member : members)
            if (member.first == name) {
                member.second = value;
                found = true;
            }
        if (!found)
            members.emplace_back(name, value);
    }
    std::string body = "{";
    for (const auto& [name, value] : members)
        if (value)
            body += (body.size() > 1 ? ", \"" : "\"") + name + "\": " + *value;
    return body + "}";
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string named_member(const std::string& member)
{
    return "\"member\": \"" + member + "\"";
}

TEST(ScoreServer, PrintedSettingsCarryBothExchangesAndEachScoreIsShown)
{
    ScoreServer server({"--host", "127.0.0.1", "--latest", "1.2"});
    const LinkSettings settings = server.settings();
    ASSERT_EQ(settings.server_origin, "https://127.0.0.1:" + std::to_string(server.port));
    ASSERT_EQ(server.exports["QENDRAL_UPLINK_KEY"], key);

    EXPECT_EQ(check_for_updates(settings), (VersionStatus{false, "1.2"}));
    EXPECT_EQ(server.printed(), "VERSION '1.2' to 127.0.0.1");

    FixedSampler sampler({7.5, 33.3});
    ASSERT_TRUE(uplink_desktop_score(settings, sampler, "Zo\xc3\xab", Number::real(61.25), Number::real(97.0),
                                     "2026-12-20 21:00:00", "2026-12-20 21:02:00"));
    EXPECT_EQ(server.printed(), "SCORE #1 'Zo\xc3\xab': 61.25 wpm, 97.0% accuracy, cpu 7.5%, ram 33.3%, "
                                "2026-12-20 21:00:00 .. 2026-12-20 21:02:00, rank 1");

    // Another well-formed key is refused, and only the refusal is shown.
    EXPECT_FALSE(uplink_desktop_score(server.settings("WRONG_KEY_01234567"), sampler, "X", Number::integer(0),
                                      Number::integer(100), "2026-12-20 21:00:00", "2026-12-20 21:00:01"));
    EXPECT_EQ(server.printed(), "REFUSED 401 from 127.0.0.1: no valid key");
}

TEST(ScoreServer, AnnouncesThisBuildsVersionByDefault)
{
    ScoreServer server;
    EXPECT_EQ(check_for_updates(server.settings()), (VersionStatus{true, CURRENT_VERSION}));
    EXPECT_EQ(server.printed(), std::string("VERSION '") + CURRENT_VERSION + "' to 127.0.0.1");
}

// Every request gets a line, and so does every handshake that fails: a client's log that shows
// no answer can be told from "nothing arrived" and from "its certificate was refused".
TEST(ScoreServer, SaysEachRequestItAnswersAndEachFailedHandshake)
{
    ScoreServer server;
    ScoreServer other;
    // The client trusts another server's authority: it refuses this one's certificate.
    EXPECT_EQ(check_for_updates(make_link_settings(server.exports["QENDRAL_SERVER_ORIGIN"].c_str(), key,
                                                   other.exports["SSL_CERT_FILE"].c_str())),
              (VersionStatus{true, CURRENT_VERSION}));
    const std::string refused = server.printed();
    EXPECT_TRUE(refused.starts_with("TLS HANDSHAKE FAILED from 127.0.0.1: ")) << refused;
    // A client that completes the handshake and leaves without a word.
    ChildProcess silent({"sh", "-c",
                         "openssl s_client -connect 127.0.0.1:" + std::to_string(server.port) + " -CAfile '"
                             + server.exports["SSL_CERT_FILE"] + "' </dev/null >/dev/null 2>&1"});
    EXPECT_EQ(server.printed(), "CLOSED from 127.0.0.1: no request after the handshake");

    struct Case {
        const char* what;
        std::string path;
        std::optional<std::string> body;
        long status;
        std::string printed;
    };
    const std::vector<Case> cases{
        {"the version", "/version.txt", std::nullopt, 200,
         std::string("VERSION '") + CURRENT_VERSION + "' to 127.0.0.1"},
        {"another page", "/wp-json/", std::nullopt, 404, "REFUSED 404 from 127.0.0.1: GET '/wp-json/'"},
        {"an upload to another route", "/wp-json/qendral/v1/other", score_body(), 404,
         "REFUSED 404 from 127.0.0.1: POST '/wp-json/qendral/v1/other'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpsRequest request;
        request.url = "https://127.0.0.1:" + std::to_string(server.port) + c.path;
        request.post_body = c.body;
        request.ca_file = server.exports["SSL_CERT_FILE"];
        const HttpsResponse response = https_exchange(request);
        ASSERT_TRUE(response.arrived);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(server.printed(), c.printed);
    }
}

// Every way the key can be wrong gets the same answer, and nothing is stored for it.
TEST(ScoreServer, RefusesEveryWrongKeyAlike)
{
    ScoreServer server;
    const std::string body = score_body();
    const std::string right = std::string("X-Qendral-Key: ") + key;
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        {"missing", {"Content-Type: application/json"}},
        {"empty", {"Content-Type: application/json", "X-Qendral-Key;"}},
        {"another key", {"Content-Type: application/json", "X-Qendral-Key: WRONG_KEY_01234567"}},
        {"lower case", {"Content-Type: application/json", "X-Qendral-Key: score_key_01234567"}},
        {"one character more", {"Content-Type: application/json", right + "8"}},
        {"one character less", {"Content-Type: application/json", right.substr(0, right.size() - 1)}},
        {"sent twice", {"Content-Type: application/json", right, right}},
        {"not ASCII", {"Content-Type: application/json", "X-Qendral-Key: SCORE_KEY_0123456\xc3\xa9"}},
    };
    std::optional<std::string> first_answer;
    for (const auto& [name, headers] : cases) {
        SCOPED_TRACE(name);
        const HttpsResponse response = server.post(body, headers);
        ASSERT_TRUE(response.arrived);
        EXPECT_EQ(response.status, 401);
        if (!first_answer)
            first_answer = response.body;
        EXPECT_EQ(response.body, *first_answer);
        EXPECT_EQ(server.printed(), "REFUSED 401 from 127.0.0.1: no valid key");
    }
    const HttpsResponse accepted = server.upload(body);
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.body, R"({"id": 1, "rank": 1})") << "a refused upload was stored";
}

QJsonObject json_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// One upload of the shared table, as its description says to build it, and the answer it gets.
struct UploadCase {
    std::string name;
    std::string body;
    std::vector<std::string> headers;
    int status = 0;
    std::string member; // of a 400
};

std::string bytes_of(const QString& text, bool latin1)
{
    return (latin1 ? text.toLatin1() : text.toUtf8()).toStdString();
}

std::vector<UploadCase> shared_upload_cases()
{
    const QJsonObject table = json_file(QENDRAL_TEST_SOURCE_DIR "/tests/support/upload_cases.json");
    std::vector<UploadCase> cases;
    for (const QJsonValue value : table["cases"].toArray()) {
        const QJsonObject c = value.toObject();
        QStringList members;
        for (const QJsonValue pair : table["score"].toArray()) {
            const QString name = pair[0].toString();
            if (c["drop"].toArray().contains(name))
                continue;
            const QJsonValue changed = c["set"].toObject()[name];
            members << "\"" + name + "\": " + (changed.isString() ? changed.toString() : pair[1].toString());
        }
        for (const QJsonValue pair : c["add"].toArray())
            members << "\"" + pair[0].toString() + "\": " + pair[1].toString();
        const QString text =
            (c.contains("body") ? c["body"].toString() : "{" + members.join(", ") + "}") + c["append"].toString();
        std::string body = bytes_of(text, c["encoding"].toString() == "latin-1");
        if (c.contains("cut_to"))
            body.resize(static_cast<std::size_t>(c["cut_to"].toInt()));
        if (c.contains("pad_to"))
            body.insert(0, static_cast<std::size_t>(c["pad_to"].toInt()) - body.size(), ' ');

        std::map<std::string, std::optional<std::string>> headers{{"Content-Type", "application/json"},
                                                                  {"X-Qendral-Key", key}};
        const QJsonObject changed = c["headers"].toObject();
        for (auto header = changed.begin(); header != changed.end(); ++header) {
            std::optional<std::string> given;
            if (header.value().isString())
                given = header.value().toString().replace("{key}", key).toStdString();
            headers[header.key().toStdString()] = given;
        }
        std::vector<std::string> lines;
        // curl leaves out a header given with nothing after its colon, and sends an empty one
        // given with a semicolon.
        for (const auto& [name, given] : headers)
            lines.push_back(!given ? name + ":" : given->empty() ? name + ";" : name + ": " + *given);

        cases.push_back({c["name"].toString().toStdString(), body, lines, c["status"].toInt(),
                         c["member"].toString().toStdString()});
    }
    return cases;
}

// The table's every case: the status, the contract's code for a refusal, the member a 400
// names, the line printed for it; nothing refused is stored.
TEST(ScoreServer, AnswersEachUploadOfTheSharedTableAsThePluginDoes)
{
    ScoreServer server({"--host", "127.0.0.1", "--rate-limit", "100000"});
    std::map<int, std::string> codes;
    for (const QJsonValue error :
         json_file(QENDRAL_TEST_SOURCE_DIR "/server/wordpress/qendral-scores/contract.json")["errors"]
             .toObject()["list"]
             .toArray())
        codes[error["status"].toInt()] = error["code"].toString().toStdString();

    const std::vector<UploadCase> cases = shared_upload_cases();
    ASSERT_FALSE(cases.empty());
    std::set<int> stored;
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpsResponse response = server.post(c.body, c.headers);
        ASSERT_TRUE(response.arrived);
        EXPECT_EQ(response.status, c.status) << response.body;
        const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(response.body)).object();
        const std::string printed = server.printed();
        if (c.status == 200) {
            EXPECT_EQ(answer.keys(), (QStringList{"id", "rank"})) << response.body;
            stored.insert(answer["id"].toInt());
            EXPECT_TRUE(printed.starts_with("SCORE #") || printed.starts_with("RETRY #")) << printed;
            continue;
        }
        EXPECT_EQ(answer["code"].toString().toStdString(), codes[c.status]) << response.body;
        EXPECT_EQ(answer["data"]["member"].toString().toStdString(), c.member) << response.body;
        const std::string refused = "REFUSED " + std::to_string(c.status) + " from 127.0.0.1";
        EXPECT_TRUE(printed.starts_with(c.member.empty() ? refused : refused + ": '" + c.member + "'")) << printed;
    }
    const HttpsResponse after = server.upload(score_body({{"username", R"("AFTER THE TABLE")"}}));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(after.body))["id"].toInt(),
              static_cast<int>(stored.size()) + 1)
        << "a refused upload was stored";
}

// The edges of each range are scores; the id is kept as sent; each score gets the next id and
// its place among the operatives' best scores.
TEST(ScoreServer, AcceptsScoresAtTheEdgesAndRanksThem)
{
    ScoreServer server({"--host", "127.0.0.1", "--rate-limit", "1000"});
    const std::string astral_64 = repeated("\\ud83d\\ude00", 64);
    struct Case {
        const char* name;
        std::string body;
        const char* answer;
    };
    const std::vector<Case> cases{
        {"A at 50 wpm", score_body({{"username", R"("A")"}, {"wpm", "50.0"}}), R"({"id": 1, "rank": 1})"},
        {"B at 60 wpm goes ahead of A", score_body({{"username", R"("B")"}, {"wpm", "60.0"}}),
         R"({"id": 2, "rank": 1})"},
        {"A at 70 wpm goes ahead of B", score_body({{"username", R"("A")"}, {"wpm", "70.0"}}),
         R"({"id": 3, "rank": 1})"},
        {"C at 55 wpm, behind both", score_body({{"username", R"("C")"}, {"wpm", "55.0"}}), R"({"id": 4, "rank": 3})"},
        {"D ties with B, who came first", score_body({{"username", R"("D")"}, {"wpm", "60.0"}}),
         R"({"id": 5, "rank": 3})"},
        {"wpm 0, accuracy below 0", score_body({{"username", R"("E")"}, {"wpm", "0"}, {"accuracy", "-250.5"}}),
         R"({"id": 6, "rank": 5})"},
        {"wpm 1000, loads at 0 and 100", score_body({{"wpm", "1000"}, {"cpu_load", "0"}, {"ram_load", "100"}}),
         R"({"id": 7, "rank": 1})"},
        {"an id of two spaces, end equal to start",
         score_body({{"username", R"("  ")"}, {"end_time", R"("2026-12-20 22:47:20")"}}), R"({"id": 8, "rank": 6})"},
        {"an id of 64 astral characters", score_body({{"username", '"' + astral_64 + '"'}}), R"({"id": 9, "rank": 7})"},
        {"an id of raw UTF-8", score_body({{"username", "\"Zo\xc3\xab\""}}), R"({"id": 10, "rank": 8})"},
        {"an id with zero-width joiners and marks",
         score_body({{"username", R"("\u0915\u094d\u200d\u0937\u200c\u200e\u00a0\u202f")"}}),
         R"({"id": 11, "rank": 9})"},
        // Local times: across the autumn clock change the end can read up to an hour early.
        {"an end two hours before the start",
         score_body({{"username", R"("F")"}, {"end_time", R"("2026-12-20 20:47:20")"}}), R"({"id": 12, "rank": 10})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpsResponse response = server.upload(c.body);
        ASSERT_TRUE(response.arrived);
        EXPECT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.body, c.answer);
        EXPECT_TRUE(server.printed().starts_with("SCORE #"));
    }

    // The media type decides, whatever charset it names (the body is read as UTF-8); another
    // media type is not JSON.
    for (const char* type : {"application/json; charset=UTF-8", "application/json; charset=iso-8859-1"}) {
        EXPECT_EQ(server
                      .post(score_body({{"wpm", "1.0"}}),
                            {std::string("Content-Type: ") + type, std::string("X-Qendral-Key: ") + key})
                      .status,
                  200)
            << type;
        server.printed();
    }
    EXPECT_EQ(
        server.post(score_body({{"wpm", "2.0"}}), {"Content-Type: text/plain", std::string("X-Qendral-Key: ") + key})
            .status,
        415);
}

TEST(ScoreServer, TakesABodyOfUpTo8KiB)
{
    ScoreServer server;
    const std::string body = score_body();
    const std::string largest = body + std::string(8192 - body.size(), ' ');
    EXPECT_EQ(server.upload(largest + ' ').status, 413);
    EXPECT_EQ(server.printed(), "REFUSED 413 from 127.0.0.1: a body of 8193 bytes");
    EXPECT_EQ(server.upload(std::string(100000, ' ')).status, 413);
    server.printed();
    const HttpsResponse response = server.upload(largest);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"id": 1, "rank": 1})");
}

// A body sent in chunks is read as the web server in front of the plugin reads it: taken up to
// the limit, refused beyond it; with another transfer coding its length cannot be known.
TEST(ScoreServer, ReadsAChunkedBodyAndNoOtherCoding)
{
    ScoreServer server;
    const std::vector<std::string> chunked{"Content-Type: application/json", std::string("X-Qendral-Key: ") + key,
                                           "Transfer-Encoding: chunked"};
    const std::string padded = std::string(100000, ' ') + score_body();
    EXPECT_EQ(server.post(padded, chunked).status, 413);
    EXPECT_EQ(server.printed(), "REFUSED 413 from 127.0.0.1: a body of " + std::to_string(padded.size()) + " bytes");

    std::vector<std::string> gzip = chunked;
    gzip.back() = "Transfer-Encoding: gzip";
    EXPECT_EQ(server.post("", gzip).status, 400);
    EXPECT_EQ(server.printed(), "REFUSED 400 from 127.0.0.1: Transfer-Encoding 'gzip'");

    const HttpsResponse response = server.post(score_body(), chunked);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"id": 1, "rank": 1})") << "a refused upload was stored";
}

// A retry after a lost answer sends the same body: it is stored once and answered with the
// first id.
TEST(ScoreServer, StoresARetriedScoreOnce)
{
    ScoreServer server;
    const std::string body = score_body();
    EXPECT_EQ(server.upload(body).body, R"({"id": 1, "rank": 1})");
    EXPECT_TRUE(server.printed().starts_with("SCORE #1 'NEO'"));
    EXPECT_EQ(server.upload(body).body, R"({"id": 1, "rank": 1})");
    EXPECT_EQ(server.printed(), "RETRY #1 'NEO': stored before, answered again");
    EXPECT_EQ(server.upload(score_body({{"end_time", R"("2026-12-20 22:47:22")"}})).body, R"({"id": 2, "rank": 1})");
}

// Uploads beyond the limit within a minute get 429 and are not stored, whatever they carry;
// each client address has a limit of its own. The server listens on every address here only
// so that 127.0.0.1 and ::1 reach the same one; both are loopback.
TEST(ScoreServer, LimitsTheUploadsOfEachClientAddress)
{
    ScoreServer server({"--host", "127.0.0.1", "--bind", "::", "--rate-limit", "3"});
    EXPECT_EQ(server.post(score_body(), {"Content-Type: application/json"}).status, 401);
    server.printed();
    EXPECT_EQ(server.upload(score_body({{"wpm", "1.0"}})).status, 200);
    server.printed();
    EXPECT_EQ(server.upload(score_body({{"wpm", "2.0"}})).status, 200);
    server.printed();
    const HttpsResponse refused = server.upload(score_body({{"wpm", "3.0"}}));
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(server.printed(), "REFUSED 429 from ::ffff:127.0.0.1: more than 3 uploads a minute");
    EXPECT_EQ(server.post(score_body(), {"Content-Type: application/json"}).status, 429) << "the key was checked first";
    server.printed();

    const HttpsResponse other = server.upload(score_body({{"wpm", "3.0"}}), "[::1]");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, R"({"id": 3, "rank": 1})") << "the refused upload was stored";
}

// The addresses the server listens on at `port`, as /proc/net/tcp and tcp6 write them
// (hexadecimal, in the kernel's byte order).
std::set<std::string> listening_addresses(int port)
{
    char port_hex[8];
    std::snprintf(port_hex, sizeof port_hex, "%04X", port);
    std::set<std::string> found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.find(':');
            if (state == "0A" && local.substr(colon + 1) == port_hex) // 0A: LISTEN
                found.insert(local.substr(0, colon));
        }
    }
    return found;
}

constexpr char ipv4_loopback[] = "0100007F";
constexpr char ipv4_any[] = "00000000";
constexpr char ipv6_loopback[] = "00000000000000000000000001000000";

// The server listens on the loopback address whatever host it names, unless --bind asks for
// another; an IPv6 host is printed in brackets, as an origin must have it.
TEST(ScoreServer, ListensOnLoopbackUnlessToldOtherwise)
{
    struct Case {
        std::vector<std::string> options;
        std::string origin_host;
        std::string listening;
    };
    const std::vector<Case> cases{
        {{"--host", "127.0.0.1"}, "127.0.0.1", ipv4_loopback},
        {{"--host", "localhost"}, "localhost", ipv4_loopback},
        {{"--host", "scores.example.org"}, "scores.example.org", ipv4_loopback},
        {{"--host", "192.0.2.7"}, "192.0.2.7", ipv4_loopback},
        {{"--host", "::1"}, "[::1]", ipv6_loopback},
        {{"--host", "[::1]"}, "[::1]", ipv6_loopback},
        {{"--host", "scores.example.org", "--bind", "0.0.0.0"}, "scores.example.org", ipv4_any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1] + (c.options.size() > 2 ? " " + c.options[2] + " " + c.options[3] : ""));
        ScoreServer server(c.options);
        EXPECT_EQ(server.exports["QENDRAL_SERVER_ORIGIN"],
                  "https://" + c.origin_host + ":" + std::to_string(server.port));
        EXPECT_EQ(listening_addresses(server.port), std::set<std::string>{c.listening});
    }
}

TEST(ScoreServer, RefusesAHostThatIsNoHost)
{
    for (const char* host : {"a..b", "-a", "a_b", "[1.2.3.4]", "1.2.3", "https://x", "::1]"}) {
        SCOPED_TRACE(host);
        TemporaryFolder folder;
        ChildProcess process(command(folder.path().string(), {"--host", host}));
        EXPECT_FALSE(process.read_line(std::chrono::seconds(10))) << "it started";
    }
}

// The program itself, given what the server prints for --host ::1, reaches it over IPv6.
TEST(ScoreServer, PrintedIpv6SettingsCarryBothExchanges)
{
    ScoreServer server({"--host", "::1", "--latest", "1.2"});
    const LinkSettings settings = server.settings();
    ASSERT_EQ(settings.server_origin, "https://[::1]:" + std::to_string(server.port));
    EXPECT_EQ(check_for_updates(settings), (VersionStatus{false, "1.2"}));
    EXPECT_EQ(server.printed(), "VERSION '1.2' to ::1");
    FixedSampler sampler({7.5, 33.3});
    EXPECT_TRUE(uplink_desktop_score(settings, sampler, "NEO", Number::real(61.25), Number::real(97.0),
                                     "2026-12-20 21:00:00", "2026-12-20 21:02:00"));
    EXPECT_TRUE(server.printed().starts_with("SCORE #1 'NEO'"));
}

bool has_control_bytes(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80
            && static_cast<unsigned char>(line[i + 1]) <= 0x9F)
            return true; // a C1 control
    }
    return false;
}

// Whatever the body carries is printed with escapes: no escape sequence can retitle or clear
// the server's terminal, no override can reorder the line.
TEST(ScoreServer, PrintsWhatItReceivesEscaped)
{
    ScoreServer server({"--host", "127.0.0.1", "--rate-limit", "1000"});
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string printed;
    };
    const std::vector<Case> cases{
        {"a title and a clear screen in start_time",
         score_body({{"start_time", R"("\u001b]0;owned\u0007\u001b[2J\u001b[H2026-12-20 22:47:20")"}}), 400,
         R"(REFUSED 400 from 127.0.0.1: 'start_time' not a "YYYY-MM-DD hh:mm:ss" timestamp: )"
         R"('\x1b]0;owned\x07\x1b[2J\x1b[H2026-12-20 22:47:20')"},
        {"a C1 control sequence in end_time", score_body({{"end_time", R"("\u009b2J")"}}), 400,
         R"(REFUSED 400 from 127.0.0.1: 'end_time' not a "YYYY-MM-DD hh:mm:ss" timestamp: '\x9b2J')"},
        {"an escape in a member's name", score_body({{"\\u001b[2J", "1"}}), 400,
         R"(REFUSED 400 from 127.0.0.1: '\x1b[2J' not a member of a score)"},
        {"an escape in a source", score_body({{"source", R"(["\u001b[2J"])"}}), 400,
         R"(REFUSED 400 from 127.0.0.1: 'source' not a string: ["\u001b[2J"])"},
        {"controls, DEL, overrides and a quote in a refused id",
         score_body({{"username", R"("a\u202eb\u009bc\u0007d\u007fe\u200ff\u2028g'h\\i\u00e9")"}}), 400,
         R"(REFUSED 400 from 127.0.0.1: 'username' holding a control or bidirectional formatting character: )"
         R"('a\u202eb\x9bc\x07d\x7fe\u200ff\u2028g\'h\\ié')"},
        {"marks, separators and a quote in an accepted id",
         score_body({{"username", R"("a\u200fb\u2028c\u00add'e\\f\u00e9")"}}), 200,
         R"(SCORE #1 'a\u200fb\u2028c\xadd\'e\\fé': 51.16 wpm, 100.0% accuracy, cpu 0.6%, )"
         R"(ram 2.5%, 2026-12-20 22:47:20 .. 2026-12-20 22:47:21, rank 1)"},
        {"a long refused id, cut short", score_body({{"username", '"' + repeated("\\u001b", 120) + '"'}}), 400,
         "REFUSED 400 from 127.0.0.1: 'username' not 1 to 64 characters: '" + repeated("\\x1b", 100) + "'..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(server.upload(c.body).status, c.status);
        const std::string line = server.printed();
        EXPECT_FALSE(has_control_bytes(line)) << line;
        EXPECT_EQ(line, c.printed);
    }
}

} // namespace
