// Load on the score plugin: UPLOADS uploads from CLIENTS concurrent clients, each on a
// connection of its own kept alive between its uploads, every body a distinct score. Prints the
// median and 95th-percentile answer times and the uploads per second, and exits non-zero when
// any upload was not answered 200 with an id. scripts/bench-plugin runs it against a local site
// and counts the rows afterwards.
//
//   score_server_load ORIGIN KEY CA_FILE [UPLOADS] [CLIENTS]
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Upload `index` as the desktop writes it: distinct operatives and figures, so that none is
// taken for a retry of another.
std::string body_for(int index)
{
    const int minute = index % 60, second = (index / 60) % 60;
    char body[400];
    std::snprintf(body, sizeof body,
                  "{\"username\": \"LOAD_%03d\", \"wpm\": %d.%02d, \"accuracy\": 97.5, \"source\": \"desktop\", "
                  "\"cpu_load\": 12.5, \"ram_load\": 40.0, \"start_time\": \"2026-12-20 21:00:00\", "
                  "\"end_time\": \"2026-12-20 22:%02d:%02d\"}",
                  index % 200, 20 + index % 180, index % 100, minute, second);
    return body;
}

struct Result {
    double seconds = 0;
    bool ok = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ORIGIN KEY CA_FILE [UPLOADS] [CLIENTS]\n", argv[0]);
        return 2;
    }
    const std::string url = std::string(argv[1]) + "/wp-json/qendral/v1/submit-score";
    const std::string key_header = std::string("X-Qendral-Key: ") + argv[2];
    const char* ca_file = argv[3];
    const int uploads = argc > 4 ? std::atoi(argv[4]) : 1000;
    const int clients = argc > 5 ? std::atoi(argv[5]) : 20;
    if (uploads < 1 || clients < 1)
        return 2;

    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<Result> results(static_cast<std::size_t>(uploads));
    std::atomic<int> next{0};
    std::atomic<int> failures_shown{0};

    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            CURL* curl = curl_easy_init();
            curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
            headers = curl_slist_append(headers, key_header.c_str());
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file);
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
            for (int i = next++; i < uploads; i = next++) {
                const std::string body = body_for(i);
                std::string answer;
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
                const auto begun = Clock::now();
                const CURLcode code = curl_easy_perform(curl);
                Result& r = results[static_cast<std::size_t>(i)];
                r.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
                long status = 0;
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                r.ok = code == CURLE_OK && status == 200 && answer.rfind("{\"id\":", 0) == 0;
                if (!r.ok && failures_shown++ < 5)
                    std::fprintf(stderr, "upload %d: %s, status %ld: %s\n", i, curl_easy_strerror(code), status,
                                 answer.substr(0, 200).c_str());
            }
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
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
    std::printf("uploads: %d from %d clients, errors: %d\n", uploads, clients, errors);
    std::printf("answer time: median %.1f ms, p95 %.1f ms, max %.1f ms\n", at(0.5) * 1e3, at(0.95) * 1e3,
                times.back() * 1e3);
    std::printf("throughput: %.1f uploads/s over %.2f s\n", uploads / wall, wall);
    curl_global_cleanup();
    return errors == 0 ? 0 : 1;
}
