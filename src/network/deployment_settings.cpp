// Where the deployment settings come from: the environment, then the settings files.
#include "network/deployment_settings.h"

#include "platform/environment.h"

#include <cstdlib>

namespace qendral {

LinkSettings link_settings_from_environment()
{
    LinkSettings settings = make_link_settings(std::getenv("QENDRAL_SERVER_ORIGIN"), std::getenv("QENDRAL_UPLINK_KEY"),
                                               std::getenv("SSL_CERT_FILE"));
    // The key is a secret: once read it leaves the environment, so that no child process
    // inherits it (without a session bus, Qt starts dbus-launch, whose daemon outlives us).
    remove_environment_variable("QENDRAL_UPLINK_KEY");
    return settings;
}

LinkSettings link_settings_from_files(const SettingsFiles& files)
{
    std::vector<LinkSettings> sources;
    // A file someone else could change could send the key, or the scores, wherever they like.
    if (!files.user.empty() && only_user_may_change(files.user, files.home))
        sources.push_back(link_settings_from_file(files.user));
    for (const auto& file : files.machine)
        sources.push_back(link_settings_from_file(file));
    return first_set_of_each(sources);
}

LinkSettings read_link_settings(const SettingsFiles& files)
{
    const LinkSettings environment = link_settings_from_environment();
    return first_set_of_each({environment, link_settings_from_files(files)});
}

// Qt's INI reader needs no application object for a file named by its path.
LinkSettings read_deployment_settings()
{
    return read_link_settings(settings_files(UPLINK_SETTINGS_FILE));
}

} // namespace qendral
