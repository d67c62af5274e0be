// Starts as qendral-terminal does: its deployment settings read from the environment and the
// settings files first, its application object made after them. The settings tests
// start it with a home folder and settings folders of their own. It makes the program's two
// exchanges with what it read, says how they went (never what the key is), and then becomes
// `env`, so that the test sees the environment a process the program starts would inherit.
#include "network/deployment_settings.h"
#include "network/score_server.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace qendral;
    const LinkSettings settings = read_deployment_settings();
    QCoreApplication app(argc, argv);
    const VersionStatus status = check_for_updates(settings);
    std::printf("latest: %s\n", status.latest.c_str());
    const bool sent = uplink_desktop_score(settings, system_load_sampler(), "NEO", Number::real(42.5),
                                           Number::real(97.0), "2026-12-20 22:47:20", "2026-12-20 22:48:20");
    std::printf("uplink: %s\n", sent ? "sent" : "failed");
    std::fflush(stdout);
    execlp("env", "env", static_cast<char*>(nullptr));
    return 127;
}
