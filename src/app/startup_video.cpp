/*
 * Looks for the start-up video in two places, the resource folder and then a resources folder
 * beside the program, and returns the first path that is present. If neither has it, the error
 * tells the user where to put the file.
 */
#include "app/startup_video.h"

#include "platform/files.h"

namespace mirrowvale::app {

namespace {

const std::filesystem::path kRelativeVideo = std::filesystem::path("video") / "mirrowvale-startup.mp4";

std::string not_found_message() {
    // With / as the separator, the folders named are build/resources/video and resources/video.
    const std::string separator(1, std::filesystem::path::preferred_separator);
    const auto resources_video = "resources" + separator + "video";
    return "Mirrowvale could not find " + kRelativeVideo.string() + ". Put it in build" + separator +
           resources_video + " for development, or " + resources_video +
           " beside mirrowvale in a portable release.";
}

} // namespace

Result<std::string> startup_video_path(const platform::AppHandle& app) {
    auto resources = app.paths.resource_dir();
    if (!resources)
        return Error{"Mirrowvale could not locate its startup video resource: " + resources.error().message};
    auto first = *resources / kRelativeVideo;
    if (platform::is_present(first))
        return first.string();

    // Asked for only after the first miss, so a failure here can't hide a video in the resource
    // folder.
    auto executable = app.paths.executable();
    if (!executable)
        return Error{"Mirrowvale could not determine its executable location for the startup video: " +
                     executable.error().message};
    if (executable->has_parent_path()) {
        // A program at /opt/app/mirrowvale gives /opt/app/resources/video/mirrowvale-startup.mp4.
        auto second = executable->parent_path() / "resources" / kRelativeVideo;
        if (platform::is_present(second))
            return second.string();
    }
    return Error{not_found_message()};
}

} // namespace mirrowvale::app
