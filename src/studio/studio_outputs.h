#pragma once

// Images travel between the page and ComfyUI as data URLs ("data:image/png;base64,...",
// standard base64 with "=" fill and no line breaks), and every generated image leaves a
// copy in ComfyUI's output folder, which is removed again when the user does not keep it.
// Image bytes are held in std::string, as files are read.

#include "platform/result.h"
#include "studio/image_studio_config.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirrowvale::studio {

std::string encode_image_base64(std::string_view bytes);

// Standard base64 only: the "=" fill the length calls for, zero leftover bits in the last
// character and nothing else, white space included. The message says what was wrong.
Result<std::string> decode_image_base64(std::string_view text);

// The text after the first comma of a data URL, or nothing without a comma. What stands
// before the comma is not looked at.
std::optional<std::string_view> image_data_url_payload(std::string_view data_url);

// "image/jpeg" for .jpg and .jpeg, "image/webp" for .webp, in any ASCII case; else "image/png".
std::string_view image_media_type(const std::filesystem::path& file_name);

// The data URL of an image file's bytes, its media type taken from the file's name.
std::string image_data_url(const std::filesystem::path& file_name, std::string_view bytes);

using ImageStudioConfigLoader = std::function<Result<ImageStudioConfig>()>;

// Removes the output folder's copies of the image in a data URL and answers how many went;
// `load_config` finds the add-on (the runtime's search in the app).
// An image that decodes to no bytes at all removes nothing.
Result<std::uint32_t> delete_image_studio_output(std::string_view image_data,
                                                 const ImageStudioConfigLoader& load_config);

// Removes every regular file in the folder and its subfolders whose bytes equal `bytes`.
// Links are never followed nor removed; only files of the same size are opened. The first
// failure ends the walk, and files removed before it stay removed.
Result<std::uint32_t> delete_matching_outputs(const std::filesystem::path& folder, std::string_view bytes);

} // namespace mirrowvale::studio
