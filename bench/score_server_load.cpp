// Load on the score plugin's site: REQUESTS requests from CLIENTS concurrent clients, each on a
// connection of its own kept alive between its requests. Either uploads (every body a distinct
// score), or GETs of one path (a page, the leaderboard route, a static file). Prints the median
// and 95th-percentile answer times and the requests per second, and exits non-zero when any
// request was not answered 200 (an upload: 200 with an id). scripts/bench-plugin and
// scripts/bench-plugin-galera run it against a local site.
//
//   score_server_load ORIGIN CA_FILE (--upload KEY | --get PATH) [options]
//     --requests N      how many requests (1000)
//     --clients N       how many at once (20)
//     --first I         the first upload's index, so that later runs send other scores (0)
//     --header LINE     a header to send with every request ("Cookie: ...")
//     --connect-to PORT send client c's requests to PORT number c of those given (repeatable):
//                       several web servers behind one origin, as a load balancer spreads them
//     --twins           send each upload to every --connect-to port at the same moment: an
//                       identical retry racing the first try; every copy must get the same id
//     --limited         an upload may also be refused by the rate limit (429)
//     --label TEXT      names the figures in the output
//
// The last line of the output is machine-readable:
//   RESULT label requests errors median_ms p95_ms per_second
#include "network/score_body.h"
#include "network/score_contract.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string origin;
    std::string ca_file;
    std::string key;  // uploads when set
    std::string path; // GETs when set
    int requests = 1000;
    int clients = 20;
    int first = 0;
    std::vector<std::string> headers;
    std::vector<int> ports;
    bool twins = false;
    bool limited = false;
    std::string label;
};

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Upload `index` as the desktop writes it: distinct operatives and figures, so that none is
// taken for a retry of another.
std::string body_for(int index)
{
    const int minute = index % 60, second = (index / 60) % 60, hour = (index / 3600) % 24;
    char operative[16];
    std::snprintf(operative, sizeof operative, "LOAD_%06d", index % 2000);
    char end[24];
    std::snprintf(end, sizeof end, "2026-12-20 %02d:%02d:%02d", hour, minute, second);
    const double wpm = 20 + index % 180 + (index % 100) / 100.0;
    return qendral::score_body(
        {operative, qendral::Number::real(wpm), qendral::Number::real(97.5), {12.5, 40.0}, "2026-12-20 00:00:00", end});
}

// The id in an upload's answer, {"id":N,...}, or -1.
long id_in(const std::string& answer)
{
    if (answer.rfind("{\"id\":", 0) != 0)
        return -1;
    return std::strtol(answer.c_str() + 6, nullptr, 10);
}

struct Result {
    double seconds = 0;
    bool ok = false;
};

bool parse(int argc, char** argv, Options& o)
{
    if (argc < 3)
        return false;
    o.origin = argv[1];
    o.ca_file = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--twins" || flag == "--limited") {
            (flag == "--twins" ? o.twins : o.limited) = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (flag == "--upload")
            o.key = value;
        else if (flag == "--get")
            o.path = value;
        else if (flag == "--requests")
            o.requests = std::atoi(value);
        else if (flag == "--clients")
            o.clients = std::atoi(value);
        else if (flag == "--first")
            o.first = std::atoi(value);
        else if (flag == "--header")
            o.headers.emplace_back(value);
        else if (flag == "--connect-to")
            o.ports.push_back(std::atoi(value));
        else if (flag == "--label")
            o.label = value;
        else
            return false;
    }
    if (o.label.empty())
        o.label = o.key.empty() ? o.path : "upload";
    return o.requests > 0 && o.clients > 0 && (o.key.empty() != o.path.empty()) && (!o.twins || o.ports.size() > 1);
}

// One connection: a handle set up for the options, its requests going to `port` (0: the origin's).
struct Connection {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_slist* connect_to = nullptr;
    std::string answer;

    Connection(const Options& o, int port)
    {
        if (!o.key.empty()) {
            headers = curl_slist_append(headers,
                                        (std::string("Content-Type: ") + qendral::score_contract::MEDIA_TYPE).c_str());
            headers =
                curl_slist_append(headers, (std::string(qendral::score_contract::KEY_HEADER) + ": " + o.key).c_str());
        }
        for (const std::string& h : o.headers)
            headers = curl_slist_append(headers, h.c_str());
        headers = curl_slist_append(headers, "Expect:");
        if (port) {
            // Any host and port of the origin, connected to this one: the Host header and the
            // certificate's name stay the origin's.
            connect_to = curl_slist_append(nullptr, ("::127.0.0.1:" + std::to_string(port)).c_str());
            curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
        }
        const std::string url = o.origin + (o.key.empty() ? o.path : qendral::score_contract::UPLOAD_PATH);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, o.ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        curl_slist_free_all(headers);
        curl_slist_free_all(connect_to);
        curl_easy_cleanup(curl);
    }

    long status() const
    {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s ORIGIN CA_FILE (--upload KEY | --get PATH) [--requests N] [--clients N] [--first I]\n"
                     "       [--header LINE]... [--connect-to PORT]... [--twins] [--limited] [--label TEXT]\n",
                     argv[0]);
        return 2;
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<Result> results(static_cast<std::size_t>(o.requests));
    std::atomic<int> next{0};
    std::atomic<int> failures_shown{0};
    const auto show_failure = [&](int i, CURLcode code, long status, const std::string& answer) {
        if (failures_shown++ < 5)
            std::fprintf(stderr, "%s %d: %s, status %ld: %s\n", o.label.c_str(), i, curl_easy_strerror(code), status,
                         answer.substr(0, 200).c_str());
    };

    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < o.clients; ++c) {
        threads.emplace_back([&, c] {
            // A twin client holds one connection per web server and sends each body to all at once.
            std::vector<std::unique_ptr<Connection>> connections;
            if (o.twins) {
                for (int port : o.ports)
                    connections.push_back(std::make_unique<Connection>(o, port));
            } else {
                connections.push_back(std::make_unique<Connection>(
                    o, o.ports.empty() ? 0 : o.ports[static_cast<std::size_t>(c) % o.ports.size()]));
            }
            CURLM* multi = curl_multi_init();
            for (int i = next++; i < o.requests; i = next++) {
                const std::string body = body_for(o.first + i);
                for (auto& connection : connections) {
                    connection->answer.clear();
                    if (!o.key.empty())
                        curl_easy_setopt(connection->curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
                    curl_multi_add_handle(multi, connection->curl);
                }
                const auto begun = Clock::now();
                int running = 0;
                do {
                    curl_multi_perform(multi, &running);
                    if (running)
                        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
                } while (running);
                Result& r = results[static_cast<std::size_t>(i)];
                r.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
                r.ok = true;
                long first_id = -2;
                int left = 0;
                while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                    if (m->msg != CURLMSG_DONE)
                        continue;
                    for (auto& connection : connections) {
                        if (connection->curl != m->easy_handle)
                            continue;
                        const long status = connection->status();
                        const long id = id_in(connection->answer);
                        bool ok = m->data.result == CURLE_OK && status == 200;
                        if (o.limited && m->data.result == CURLE_OK && status == 429)
                            ok = true;
                        else if (!o.key.empty()) {
                            ok = ok && id > 0 && (first_id == -2 || id == first_id);
                            first_id = id;
                        }
                        if (!ok)
                            show_failure(i, m->data.result, status, connection->answer);
                        r.ok = r.ok && ok;
                    }
                }
                for (auto& connection : connections)
                    curl_multi_remove_handle(multi, connection->curl);
            }
            curl_multi_cleanup(multi);
        });
    }
    for (auto& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();

    std::vector<double> times;
    int errors = 0;
    for (const Result& r : results) {
        times.push_back(r.seconds);
        errors += r.ok ? 0 : 1;
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) {
        return times[std::min(times.size() - 1, static_cast<std::size_t>(share * static_cast<double>(times.size())))];
    };
    std::printf("%s: %d requests from %d clients, errors: %d\n", o.label.c_str(), o.requests, o.clients, errors);
    std::printf("answer time: median %.1f ms, p95 %.1f ms, max %.1f ms\n", at(0.5) * 1e3, at(0.95) * 1e3,
                times.back() * 1e3);
    std::printf("throughput: %.1f per second over %.2f s\n", o.requests / wall, wall);
    std::printf("RESULT %s %d %d %.1f %.1f %.1f\n", o.label.c_str(), o.requests, errors, at(0.5) * 1e3, at(0.95) * 1e3,
                o.requests / wall);
    curl_global_cleanup();
    return errors == 0 ? 0 : 1;
}
