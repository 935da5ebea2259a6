#include "studio/image_studio_config.h"

#include "platform/file_trust.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "json/record_reader.h"
#include "json/strict_reader.h"
#include "json/utf8.h"
#include "json/valid_utf8.h"

#include <array>
#include <limits>
#include <system_error>
#include <variant>

namespace mirrowvale::studio {

namespace {

namespace fs = std::filesystem;
using json::FieldKind;
using json::Presence;

constexpr std::string_view kRecordName = "ImageStudioConfig";

constexpr std::array<json::FieldShape, 17> kFileShape{{
    {"runtimeRoot", FieldKind::Any},
    {"comfyRoot", FieldKind::Any},
    {"pythonExe", FieldKind::Any},
    {"comfyMain", FieldKind::Any},
    {"workflowPath", FieldKind::Any},
    {"modelsRoot", FieldKind::Any},
    {"inputDir", FieldKind::Any},
    {"outputDir", FieldKind::Any},
    {"host", FieldKind::Any},
    {"port", FieldKind::Any},
    {"defaultWidth", FieldKind::Any},
    {"defaultHeight", FieldKind::Any},
    {"defaultSteps", FieldKind::Any},
    {"defaultCfg", FieldKind::Any},
    {"defaultSampler", FieldKind::Any},
    {"defaultScheduler", FieldKind::Any},
    {"defaultDenoise", FieldKind::Any},
}};

// The eight paths come first and must be there; the rest may be left out.
constexpr size_t kRequiredFields = 8;

constexpr auto kFieldRules = [] {
    std::array<json::FieldRule, kFileShape.size()> rules{};
    for (size_t i = 0; i < rules.size(); ++i)
        rules[i] = {kFileShape[i].name, i < kRequiredFields ? Presence::Required : Presence::Defaulted};
    return rules;
}();

// An add-on built for Windows ships the embedded Python as python.exe; everywhere else the
// interpreter has no extension. The separator tells which system this build is for.
constexpr bool kWindowsLayout = fs::path::preferred_separator == '\\';
constexpr std::string_view kInterpreterName = kWindowsLayout ? "python.exe" : "python";

fs::path config_below_root() {
    return fs::path("addons") / "Mirrowvale-Image-Studio" / "config" / "image-studio.json";
}

fs::path interpreter_below(const fs::path& addon) {
    return addon / "runtime" / "python_embeded" / kInterpreterName;
}

Result<std::uint64_t> read_unsigned(const json::Value& value, std::uint64_t largest, std::string_view type) {
    const std::string expected = ", expected " + std::string(type);
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= largest)
        return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return Error{"invalid value: " + json::describe_found(value) + expected};
    return Error{"invalid type: " + json::describe_found(value) + expected};
}

// One reader per field type; the target's type picks it.
Result<void> read_into(std::string* target, const json::Value& value) {
    *target = TRY(json::read_text(value));
    return {};
}

Result<void> read_into(std::uint16_t* target, const json::Value& value) {
    *target = static_cast<std::uint16_t>(
        TRY(read_unsigned(value, std::numeric_limits<std::uint16_t>::max(), "u16")));
    return {};
}

Result<void> read_into(std::uint64_t* target, const json::Value& value) {
    *target = TRY(read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64"));
    return {};
}

// Any JSON number will do, so a cfg written as 3 reads as 3.0.
Result<void> read_into(double* target, const json::Value& value) {
    if (!value.is_number())
        return Error{"invalid type: " + json::describe_found(value) + ", expected f64"};
    *target = value.get<double>();
    return {};
}

using FieldTarget = std::variant<std::string*, std::uint16_t*, std::uint64_t*, double*>;

// The record's fields in the order of kFileShape.
std::array<FieldTarget, kFileShape.size()> targets_of(ImageStudioConfig& c) {
    return {&c.runtimeRoot,      &c.comfyRoot,     &c.pythonExe,    &c.comfyMain,  &c.workflowPath,
            &c.modelsRoot,       &c.inputDir,      &c.outputDir,    &c.host,       &c.port,
            &c.defaultWidth,     &c.defaultHeight, &c.defaultSteps, &c.defaultCfg, &c.defaultSampler,
            &c.defaultScheduler, &c.defaultDenoise};
}

// Paths are held as text; bytes of a name that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& path) {
    const auto bytes = path.u8string();
    return json::replace_invalid_utf8(std::string(bytes.begin(), bytes.end()));
}

// A root and then each of its ancestors, outermost last.
std::vector<fs::path> with_ancestors(const fs::path& root) {
    std::vector<fs::path> folders;
    fs::path current = root.lexically_normal();
    if (!current.has_filename() && current.has_relative_path())
        current = current.parent_path();
    while (!current.empty()) {
        folders.push_back(current);
        const fs::path parent = current.parent_path();
        if (parent == current)
            break;
        current = parent;
    }
    return folders;
}

// The folders to look in, in order: the program's folder and its ancestors, then the
// working folder alone. The program's folders come first, since they are where the user put
// the program; the working folder's ancestors are left out, since they are often shared
// (a download folder, the system's temporary folder) and anyone could leave an add-on there.
std::vector<fs::path> search_folders(const ImageStudioSearch& search) {
    std::vector<fs::path> folders;
    if (search.executable_folder)
        folders = with_ancestors(*search.executable_folder);
    if (search.working_folder)
        folders.push_back(search.working_folder->lexically_normal());
    return folders;
}

// The first add-on configuration along the search that the system reports any entry for,
// a folder included: the search never goes past a broken add-on to an older copy.
std::optional<fs::path> find_config_file(const ImageStudioSearch& search) {
    const fs::path below = config_below_root();
    for (const auto& folder : search_folders(search)) {
        const fs::path candidate = folder / below;
        if (platform::is_present(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Image Studio runs the add-on's interpreter with the user's rights, so a piece that another
// user put there or can still change is refused. A missing interpreter is left to the
// status, which names what is missing.
Result<void> refuse_if_untrusted(const fs::path& path) {
    auto trust = platform::file_trust(path);
    if (!trust)
        return Error{"Mirrowvale could not check who can change " + path_text(path) + ": " +
                     trust.error().message};
    switch (*trust) {
    case platform::FileTrust::Trusted:
    case platform::FileTrust::Missing:
        return {};
    case platform::FileTrust::BelongsToAnotherUser:
        return Error{"Image Studio will not use " + path_text(path) + ": it belongs to another user."};
    case platform::FileTrust::ChangeableByOthers:
        return Error{"Image Studio will not use " + path_text(path) +
                     ": it can be changed by other users of this computer."};
    }
    return {};
}

// All three are judged before the file is read. A piece that another user put in place of
// the user's own belongs to that user, so a replaced piece is refused as well.
Result<void> refuse_untrusted_addon(const fs::path& config_file, const fs::path& addon) {
    for (const auto& piece : {addon, config_file, interpreter_below(addon)})
        TRY(refuse_if_untrusted(piece));
    return {};
}

void derive_paths(ImageStudioConfig& config, const fs::path& addon) {
    const fs::path runtime = addon / "runtime";
    const fs::path comfy = runtime / "ComfyUI";
    config.runtimeRoot = path_text(runtime);
    config.comfyRoot = path_text(comfy);
    config.pythonExe = path_text(interpreter_below(addon));
    config.comfyMain = path_text(comfy / "main.py");
    config.workflowPath = path_text(addon / "workflows" / "mirrowvale_qwen_image_edit_api.json");
    config.modelsRoot = path_text(addon / "models");
    config.inputDir = path_text(addon / "input");
    config.outputDir = path_text(addon / "output");
}

} // namespace

ImageStudioSearch process_image_studio_search() {
    ImageStudioSearch search;
    std::error_code error;
    auto working = fs::current_path(error);
    if (!error)
        search.working_folder = std::move(working);
    if (auto executable = platform::executable_path())
        search.executable_folder = executable->parent_path();
    return search;
}

Result<ImageStudioConfig> parse_image_studio_config(std::string_view text) {
    static constexpr json::RecordShape shape{kRecordName, kFileShape};
    auto value = TRY(json::read_strict(text, &shape));
    // The reader has refused repeated keys, other top-level values and overlong arrays.
    auto fields = TRY(json::take_record_fields(value, kRecordName, kFieldRules));
    ImageStudioConfig config;
    const auto targets = targets_of(config);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i])
            continue;
        TRY(std::visit([&](auto* target) { return read_into(target, *fields[i]); }, targets[i]));
    }
    return config;
}

Result<ImageStudioConfig> load_image_studio_config(const ImageStudioSearch& search) {
    const auto file = find_config_file(search);
    // The path is written with this system's separator, as the user types it here.
    if (!file)
        return Error{"Mirrowvale could not find " + path_text(config_below_root()) + "."};
    const fs::path addon = file->parent_path().parent_path();
    TRY(refuse_untrusted_addon(*file, addon));
    auto text = platform::read_whole_file(*file);
    if (!text)
        return Error{"Mirrowvale could not read Image Studio config: " + text.error().message};
    if (!json::is_valid_utf8(*text))
        return Error{"Mirrowvale could not read Image Studio config: stream did not contain valid UTF-8"};
    auto config = parse_image_studio_config(*text);
    if (!config)
        return Error{"Mirrowvale could not parse Image Studio config: " + config.error().message};
    derive_paths(*config, addon);
    return config;
}

std::string format_extra_model_paths(const ImageStudioConfig& config) {
    // ComfyUI reads the base path the same way on every system when it uses forward slashes.
    std::string base = config.modelsRoot;
    for (auto& c : base) {
        if (c == '\\')
            c = '/';
    }
    return "mirrowvale_image_studio:\n"
           "  base_path: " +
           base +
           "\n"
           "\n"
           "  diffusion_models: diffusion_models\n"
           "  text_encoders: text_encoders\n"
           "  vae: vae\n";
}

Result<void> write_extra_model_paths(const ImageStudioConfig& config) {
    const fs::path comfy(config.comfyRoot);
    if (auto created = platform::create_folders(comfy); !created)
        return Error{"Mirrowvale could not prepare the Image Studio runtime folder: " +
                     created.error().message};
    const auto mode =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    auto written =
        platform::write_file_durably(comfy / "extra_model_paths.yaml", format_extra_model_paths(config), mode,
                                     platform::IfExists::Truncate);
    if (!written)
        return Error{"Mirrowvale could not configure Image Studio model paths: " + written.error().message};
    return {};
}

} // namespace mirrowvale::studio
