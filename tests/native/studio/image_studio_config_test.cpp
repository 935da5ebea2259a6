/*
 * Tests how the Image Studio configuration is parsed, found and trusted, and how the model path
 * file for ComfyUI is written. Parsing is tested on plain strings. The loading tests lay out an
 * add-on below a temporary folder with write_addon and then call load_image_studio_config, so they
 * rest on real file modes, owners and symbolic links. The trust tests begin with pieces that
 * loading accepts, change them and expect either a refusal or a normal load. Error texts are
 * compared whole, with positions and Linux error numbers, so rewording a message or moving a line
 * break in the input breaks them.
 */
#include "platform/files.h"
#include "studio/image_studio_config.h"
#include "studio/studio_fixture.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unistd.h>

using namespace mirrowvale;
using namespace mirrowvale::studio;
using namespace mirrowvale::testing;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPathKeys =
    R"("runtimeRoot": "r", "comfyRoot": "c", "pythonExe": "p", "comfyMain": "m",
 "workflowPath": "w", "modelsRoot": "mo", "inputDir": "i", "outputDir": "o")";

// A configuration file holding the eight path keys and then `more`.
std::string config_text(std::string_view more = "") {
    return "{" + std::string(kPathKeys) + std::string(more) + "}";
}

// Here and in the helper below, `root` is the folder that contains `addons`, the one a search
// looks in, not the add-on itself.
fs::path addon_below(const fs::path& root) {
    return root / "addons" / "Mirrowvale-Image-Studio";
}

fs::path config_file_below(const fs::path& root) {
    return addon_below(root) / "config" / "image-studio.json";
}

// The nine fields outside kPathKeys may be left out. Parsing keeps the stored paths, so inputDir
// stays `i` here, while loading puts folders below the found add-on in their place.
TEST(ImageStudioConfigParse, file_with_only_path_keys_takes_every_default) {
    auto config = parse_image_studio_config(config_text());
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->host, "127.0.0.1");
    EXPECT_EQ(config->port, 8188);
    EXPECT_EQ(config->defaultWidth, 640u);
    EXPECT_EQ(config->defaultHeight, 896u);
    EXPECT_EQ(config->defaultSteps, 25u);
    EXPECT_EQ(config->defaultCfg, 3.0);
    EXPECT_EQ(config->defaultSampler, "euler");
    EXPECT_EQ(config->defaultScheduler, "simple");
    EXPECT_EQ(config->defaultDenoise, 1.0);
    EXPECT_EQ(config->inputDir, "i");
}

TEST(ImageStudioConfigParse, every_field_is_read_as_stored) {
    // The values sit at the edges of their types: 65535 is the largest u16 and
    // 18446744073709551615 is 2^64 - 1, which a detour through a double would round up to 2^64. A
    // height of 0 passes, so parsing checks types and not usefulness. A whole number is accepted
    // for defaultCfg, and an unknown key is skipped together with its nested value.
    auto config = parse_image_studio_config(config_text(
        R"(, "host": "localhost", "port": 65535, "defaultWidth": 18446744073709551615, "defaultHeight": 0,
 "defaultSteps": 4, "defaultCfg": 7, "defaultSampler": "dpmpp_2m", "defaultScheduler": "karras",
 "defaultDenoise": 0.25, "unknownKey": [null, {"x": 1}])"));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->runtimeRoot, "r");
    EXPECT_EQ(config->outputDir, "o");
    EXPECT_EQ(config->host, "localhost");
    EXPECT_EQ(config->port, 65535);
    EXPECT_EQ(config->defaultWidth, 18446744073709551615u);
    EXPECT_EQ(config->defaultHeight, 0u);
    EXPECT_EQ(config->defaultSteps, 4u);
    EXPECT_EQ(config->defaultCfg, 7.0);
    EXPECT_EQ(config->defaultSampler, "dpmpp_2m");
    EXPECT_EQ(config->defaultScheduler, "karras");
    EXPECT_EQ(config->defaultDenoise, 0.25);
}

TEST(ImageStudioConfigParse, array_fills_fields_in_order_and_defaults_the_rest) {
    // Position decides here: eight paths, then the host as ninth and the port as tenth element.
    // The seven fields after the port take their defaults. An array that ends among the paths is
    // refused, as the short_array case below shows.
    auto config = parse_image_studio_config(R"(["r", "c", "p", "m", "w", "mo", "i", "o", "10.0.0.2", 9000])");
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->modelsRoot, "mo");
    EXPECT_EQ(config->host, "10.0.0.2");
    EXPECT_EQ(config->port, 9000);
    EXPECT_EQ(config->defaultWidth, 640u);
}

TEST(ImageStudioConfigParse, refusals_name_what_is_wrong) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<Case> cases = {
        {"missing_input_dir", R"({"runtimeRoot": "r", "comfyRoot": "c", "pythonExe": "p", "comfyMain": "m",
 "workflowPath": "w", "modelsRoot": "mo", "outputDir": "o"})",
         "missing field `inputDir`"},
        {"port_above_range", config_text(R"(, "port": 70000)"),
         "invalid value: integer `70000`, expected u16"},
        {"negative_port", config_text(R"(, "port": -1)"), "invalid value: integer `-1`, expected u16"},
        {"fractional_width", config_text(R"(, "defaultWidth": 640.5)"),
         "invalid type: floating point `640.5`, expected u64"},
        {"negative_steps", config_text(R"(, "defaultSteps": -3)"),
         "invalid value: integer `-3`, expected u64"},
        {"null_host", config_text(R"(, "host": null)"), "invalid type: null, expected a string"},
        {"cfg_as_text", config_text(R"(, "defaultCfg": "3")"), "invalid type: string \"3\", expected f64"},
        {"path_as_number", R"(["r", "c", 3, "m", "w", "mo", "i", "o"])",
         "invalid type: integer `3`, expected a string"},
        {"repeated_key", "{\n" + std::string(kPathKeys) + ",\n \"port\": 1, \"port\": 2}",
         "duplicate field `port` at line 4 column 18"},
        {"byte_order_mark", bom + config_text(), "expected value at line 1 column 1"},
        {"text_after_closing_brace", config_text() + " x", "trailing characters at line 2 column 78"},
        {"short_array", R"(["r", "c", "p"])",
         "invalid length 3, expected struct ImageStudioConfig with 17 elements"},
        {"long_array", "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]",
         "invalid length 18, expected fewer elements in array at line 1 column 37"},
        {"string_instead_of_record", R"("config")",
         "invalid type: string \"config\", expected struct ImageStudioConfig at line 1 column 8"},
    };
    // ASSERT_FALSE leaves the whole test at the first text that parses. That keeps error() from
    // being called on a success, but the cases after it do not run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = parse_image_studio_config(c.text);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().message, c.message);
    }
}

using mirrowvale::testing::kConfigNotFound;

fs::path interpreter_below(const fs::path& addon) {
    // The spelling `python_embeded` has to match the pythonExe path the loading test expects, or
    // the interpreter lies where loading does not look.
    return addon / "runtime" / "python_embeded" / "python";
}

// An add-on below `root` that loading accepts: the folder and the interpreter 0755 and the
// configuration file 0644, whatever the umask would have given them.
fs::path write_addon(const fs::path& root, const std::string& text) {
    const fs::path addon = addon_below(root);
    write_file(config_file_below(root), text);
    write_file(interpreter_below(addon), "#!/bin/sh\n");
    // The modes come after both writes, because fs::permissions throws for a path that does not
    // exist and the writes are what bring the add-on folder into being. The folders in between,
    // such as `config` and `runtime`, keep the mode the umask gave them.
    fs::permissions(addon, fs::perms(0755));
    fs::permissions(config_file_below(root), fs::perms(0644));
    fs::permissions(interpreter_below(addon), fs::perms(0755));
    return addon;
}

// The folders of one search, each below a fresh temporary folder: a working folder and a
// program folder, each two levels down, so that both have ancestors of their own.
struct SearchTree {
    // The order of the members matters: `work` and `program` are built from temp.path(), and
    // `search` from both of them, in the order of declaration.
    TempFolder temp;
    fs::path work = temp.path() / "work" / "project" / "deep";
    fs::path program = temp.path() / "program" / "bin";
    ImageStudioSearch search{work, program};

    SearchTree() {
        fs::create_directories(work);
        fs::create_directories(program);
    }
};

class ImageStudioConfigSearch : public ::testing::Test {
  protected:
    // The tree has to be declared before the three references, which are bound to its members.
    // GoogleTest builds a new fixture for each test, so no add-on carries over from one test to
    // the next.
    SearchTree tree;
    fs::path& work = tree.work;
    fs::path& program = tree.program;
    ImageStudioSearch& search = tree.search;
};

TEST_F(ImageStudioConfigSearch, addon_beside_executable_is_found_and_paths_point_below_it) {
    // The stored paths `r`, `c` and so on are dropped on loading and rebuilt from the place of the
    // add-on, whereas the port 8190 is taken from the file.
    write_addon(program, config_text(R"(, "port": 8190)"));
    auto config = load_image_studio_config(search);
    ASSERT_TRUE(config) << config.error().message;
    const std::string addon = addon_below(program).string();
    EXPECT_EQ(config->runtimeRoot, addon + "/runtime");
    EXPECT_EQ(config->comfyRoot, addon + "/runtime/ComfyUI");
    EXPECT_EQ(config->pythonExe, addon + "/runtime/python_embeded/python");
    EXPECT_EQ(config->comfyMain, addon + "/runtime/ComfyUI/main.py");
    EXPECT_EQ(config->workflowPath, addon + "/workflows/mirrowvale_qwen_image_edit_api.json");
    EXPECT_EQ(config->modelsRoot, addon + "/models");
    EXPECT_EQ(config->inputDir, addon + "/input");
    EXPECT_EQ(config->outputDir, addon + "/output");
    EXPECT_EQ(config->port, 8190);
}

TEST_F(ImageStudioConfigSearch, ancestor_of_executable_folder_is_searched) {
    write_addon(program.parent_path(), config_text());
    auto config = load_image_studio_config(search);
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->inputDir, (addon_below(program.parent_path()) / "input").string());
}

TEST(ImageStudioConfigSearchOrder, program_folders_come_first_and_working_folder_ancestors_never_count) {
    enum class Place { Program, ProgramParent, Working, WorkingParent };
    struct Copy {
        // The port tells the copies of a case apart: 1 marks a copy in or above the program folder
        // that must win, 2 the working folder's copy, and 3 a copy that must lose or not be found.
        Place place;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<Copy> copies;
        std::optional<std::uint16_t> port; // the port of the copy that loads, if one does
        std::string message;               // the failure otherwise
    };
    const auto port = [](int number) { return config_text(R"(, "port": )" + std::to_string(number)); };
    // A file that is found but cannot be parsed ends the search with its own error: in the last
    // case the sound copy with port 2 does not replace it. A broken file above the working folder
    // has no effect, since that place is not searched.
    const std::vector<Case> cases = {
        {"copy_beside_program_wins_over_working_folder_copy",
         {{Place::Working, port(2)}, {Place::Program, port(1)}},
         1,
         ""},
        {"copy_above_program_wins_over_working_folder_copy",
         {{Place::Working, port(2)}, {Place::ProgramParent, port(1)}},
         1,
         ""},
        {"program_folder_comes_before_its_ancestor",
         {{Place::ProgramParent, port(3)}, {Place::Program, port(1)}},
         1,
         ""},
        {"working_folder_copy_is_found_without_a_program_copy", {{Place::Working, port(2)}}, 2, ""},
        {"copy_above_working_folder_is_never_found",
         {{Place::WorkingParent, port(3)}},
         std::nullopt,
         std::string(kConfigNotFound)},
        {"copy_above_working_folder_is_passed_over_even_when_broken",
         {{Place::WorkingParent, "{"}, {Place::Working, port(2)}},
         2,
         ""},
        {"broken_copy_beside_program_stops_the_search",
         {{Place::Working, port(2)}, {Place::Program, "{"}},
         std::nullopt,
         "Mirrowvale could not parse Image Studio config: EOF while parsing a value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps the copies of one case out of the search of the next.
        SearchTree tree;
        const auto folder_of = [&](Place place) {
            switch (place) {
            case Place::Program:
                return tree.program;
            case Place::ProgramParent:
                return tree.program.parent_path();
            case Place::Working:
                return tree.work;
            case Place::WorkingParent:
                return tree.work.parent_path();
            }
            // No named Place gets here; the return keeps control from running off the end of the
            // lambda.
            return fs::path();
        };
        for (const auto& copy : c.copies)
            write_addon(folder_of(copy.place), copy.text);
        auto config = load_image_studio_config(tree.search);
        if (c.port) {
            ASSERT_TRUE(config) << config.error().message;
            EXPECT_EQ(config->port, *c.port);
        } else {
            ASSERT_FALSE(config);
            EXPECT_EQ(config.error().message, c.message);
        }
    }
}

TEST_F(ImageStudioConfigSearch, folder_in_place_of_the_file_stops_the_search) {
    write_addon(work, config_text());
    fs::create_directories(config_file_below(program));
    // Without fixed modes a umask such as 002 would leave both folders at 0775. The trust check
    // would then refuse them before the read that this test is about, and the message would
    // differ.
    fs::permissions(addon_below(program), fs::perms(0755));
    fs::permissions(config_file_below(program), fs::perms(0755));
    auto config = load_image_studio_config(search);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message,
              "Mirrowvale could not read Image Studio config: Is a directory (os error 21)");
}

TEST_F(ImageStudioConfigSearch, file_that_is_not_utf8_is_a_read_failure) {
    // The byte 0xFF cannot occur in UTF-8. It stands in an ordinary literal between two raw ones
    // because a raw string would keep `\xFF` as four characters.
    write_addon(work, config_text(R"(, "host": ")"
                                  "\xFF"
                                  R"(")"));
    auto config = load_image_studio_config(search);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message,
              "Mirrowvale could not read Image Studio config: stream did not contain valid UTF-8");
}

TEST_F(ImageStudioConfigSearch, missing_addon_or_unknown_roots_are_not_found) {
    // Two kinds of nothing give the same message: folders that exist but hold no add-on, and a
    // search for which neither folder is known.
    for (const auto& roots : {search, ImageStudioSearch{}}) {
        auto config = load_image_studio_config(roots);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().message, kConfigNotFound);
    }
}

// A user id that is neither root nor, in these tests, the one running them.
constexpr uid_t kAnotherUser = 65534;

// The effective user id is asked because that is the one that counts when chown gives a file away.
bool running_as_root() {
    return ::geteuid() == 0;
}

// The three pieces loading judges, as found below the add-on folder.
enum class Piece { Folder, Config, Interpreter };

fs::path piece_path(Piece piece, const fs::path& root) {
    switch (piece) {
    case Piece::Folder:
        return addon_below(root);
    case Piece::Config:
        return config_file_below(root);
    case Piece::Interpreter:
        return interpreter_below(addon_below(root));
    }
    return {};
}

// What is done to one piece of an otherwise trusted add-on. The Link kinds move the piece
// elsewhere, do the same to it there and leave a symbolic link to it in its place.
enum class Spoil {
    GroupWritable,
    OthersWritable,
    AnotherOwner,
    LinkToGroupWritable,
    LinkToOthersWritable,
    LinkToAnotherOwner,
};

// `name` becomes part of a test's name, so it must be unique and hold only letters, digits and
// underscores. `linked` makes apply_spoil move the piece away first, and `reason` is the end of
// the expected refusal.
struct SpoilCase {
    Spoil spoil;
    const char* name;
    bool linked;
    std::string reason;
};

const std::vector<SpoilCase>& spoil_cases() {
    // Function-local statics are built on the first call, so the table is complete whether a
    // test's name, its printed parameter or its body asks first.
    static const std::string changeable = "it can be changed by other users of this computer.";
    static const std::string foreign = "it belongs to another user.";
    static const std::vector<SpoilCase> cases = {
        {Spoil::GroupWritable, "writable_by_group", false, changeable},
        {Spoil::OthersWritable, "writable_by_others", false, changeable},
        {Spoil::AnotherOwner, "owned_by_another_user", false, foreign},
        {Spoil::LinkToGroupWritable, "link_to_target_writable_by_group", true, changeable},
        {Spoil::LinkToOthersWritable, "link_to_target_writable_by_others", true, changeable},
        {Spoil::LinkToAnotherOwner, "link_to_target_of_another_user", true, foreign},
    };
    return cases;
}

const SpoilCase& spoil_case(Spoil spoil) {
    for (const auto& c : spoil_cases()) {
        if (c.spoil == spoil)
            return c;
    }
    // A new Spoil without a row in the table fails here instead of running with a wrong
    // expectation.
    throw std::logic_error("unknown spoil");
}

// Moves what is at `path` into `elsewhere` under the same name and links `path` to it.
fs::path replace_with_link(const fs::path& path, const fs::path& elsewhere) {
    fs::create_directories(elsewhere);
    const fs::path target = elsewhere / path.filename();
    // The kind has to be asked before the rename, after which nothing is left at `path` to look
    // at.
    const bool folder = fs::is_directory(path);
    fs::rename(path, target);
    if (folder)
        fs::create_directory_symlink(target, path);
    else
        fs::create_symlink(target, path);
    return target;
}

void apply_spoil(Spoil spoil, const fs::path& path, const fs::path& elsewhere) {
    const bool linked = spoil_case(spoil).linked;
    // `target` is what gets changed and `path` is what loading will look at; they differ for the
    // Link kinds. A new kind needs a branch below as well, or its piece would stay as acceptable
    // as before.
    const fs::path target = linked ? replace_with_link(path, elsewhere) : path;
    switch (spoil) {
    case Spoil::GroupWritable:
    case Spoil::LinkToGroupWritable:
        // perm_options::add keeps the other bits, so the bit added is the one reason to refuse: a
        // folder goes from 0755 to 0775, the configuration file from 0644 to 0664.
        fs::permissions(target, fs::perms::group_write, fs::perm_options::add);
        return;
    case Spoil::OthersWritable:
    case Spoil::LinkToOthersWritable:
        fs::permissions(target, fs::perms::others_write, fs::perm_options::add);
        return;
    case Spoil::AnotherOwner:
    case Spoil::LinkToAnotherOwner:
        // A group id of -1 leaves the group alone. The mode stays as write_addon set it, so the
        // owner is the one thing that differs from an accepted piece.
        if (::chown(target.c_str(), kAnotherUser, static_cast<gid_t>(-1)) != 0)
            throw std::runtime_error("chown failed");
        return;
    }
}

class UntrustedAddon : public ::testing::TestWithParam<std::tuple<Piece, Spoil>> {};

// Each refused add-on holds a configuration that does not parse, so the refusal shows that
// loading judged the pieces before it read the file.
TEST_P(UntrustedAddon, is_refused_unread_with_the_piece_and_the_reason) {
    const auto [piece, spoil] = GetParam();
    // Skipping comes before anything is put on disk. Of the 18 combinations the six with another
    // owner are skipped for an ordinary user.
    if ((spoil == Spoil::AnotherOwner || spoil == Spoil::LinkToAnotherOwner) && !running_as_root())
        GTEST_SKIP() << "only root can give a file to another user";
    TempFolder temp;
    const fs::path root = temp.path() / "program";
    write_addon(root, "{");
    const fs::path path = piece_path(piece, root);
    apply_spoil(spoil, path, temp.path() / "elsewhere");
    // The working folder is left unknown, so the add-on below `root` is the one copy this search
    // can meet.
    auto config = load_image_studio_config(ImageStudioSearch{std::nullopt, root});
    ASSERT_FALSE(config);
    // The message names the place below the add-on even when it is the target of a link there that
    // is at fault.
    EXPECT_EQ(config.error().message,
              "Image Studio will not use " + path.string() + ": " + spoil_case(spoil).reason);
}

std::string piece_name(Piece piece) {
    // The names are indexed by the enumerator's value, so their order has to follow Piece: Folder
    // is 0, Config 1 and Interpreter 2.
    const char* names[] = {"folder", "config", "interpreter"};
    return names[static_cast<int>(piece)];
}

// Failure output names the case rather than dumping the enums' bytes.
void PrintTo(Piece piece, std::ostream* out) {
    *out << piece_name(piece);
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the enum it prints.
void PrintTo(Spoil spoil, std::ostream* out) {
    *out << spoil_case(spoil).name;
}

// Piece::Config with Spoil::OthersWritable gives `config_writable_by_others`.
std::string untrusted_addon_name(const ::testing::TestParamInfo<std::tuple<Piece, Spoil>>& info) {
    const auto [piece, spoil] = info.param;
    return piece_name(piece) + "_" + spoil_case(spoil).name;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UntrustedAddon,
    ::testing::Combine(::testing::Values(Piece::Folder, Piece::Config, Piece::Interpreter),
                       ::testing::Values(Spoil::GroupWritable, Spoil::OthersWritable, Spoil::AnotherOwner,
                                         Spoil::LinkToGroupWritable, Spoil::LinkToOthersWritable,
                                         Spoil::LinkToAnotherOwner)),
    untrusted_addon_name);

TEST(TrustedAddon, pieces_of_the_user_writable_by_no_one_else_load) {
    // `arrange` changes an add-on that already loads. Its second parameter is a folder outside the
    // add-on, which does not exist until replace_with_link creates it.
    struct Case {
        const char* name;
        std::function<void(const fs::path& addon, const fs::path& elsewhere)> arrange;
    };
    const auto interpreter = [](const fs::path& addon) { return interpreter_below(addon); };
    const auto config = [](const fs::path& addon) { return addon / "config" / "image-studio.json"; };
    const std::vector<Case> cases = {
        {"folder_and_interpreter_0755_and_file_0644", [](const fs::path&, const fs::path&) {}},
        {"readable_by_the_user_alone",
         [&](const fs::path& addon, const fs::path&) {
             fs::permissions(addon, fs::perms(0700));
             fs::permissions(config(addon), fs::perms(0600));
             fs::permissions(interpreter(addon), fs::perms(0700));
         }},
        {"links_to_trusted_targets",
         [&](const fs::path& addon, const fs::path& elsewhere) {
             replace_with_link(config(addon), elsewhere / "config");
             replace_with_link(interpreter(addon), elsewhere / "python");
             replace_with_link(addon, elsewhere / "folder");
         }},
        // Root can change every file anyway, so its files count as the user's own.
        {"interpreter_link_to_a_program_of_root",
         [&](const fs::path& addon, const fs::path&) {
             fs::remove(interpreter(addon));
             fs::create_symlink("/bin/sh", interpreter(addon));
         }},
        // The status names a missing interpreter; loading has nothing to refuse.
        {"no_interpreter_yet",
         [&](const fs::path& addon, const fs::path&) { fs::remove(interpreter(addon)); }},
        {"dangling_link_in_place_of_the_interpreter",
         [&](const fs::path& addon, const fs::path& elsewhere) {
             // The old interpreter has to go first, because create_symlink fails when something is
             // already there. The new link's target does not exist, which counts the same as
             // having no interpreter.
             fs::remove(interpreter(addon));
             fs::create_symlink(elsewhere / "nothing-here", interpreter(addon));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path root = temp.path() / "program";
        const fs::path addon = write_addon(root, config_text(R"(, "port": 8191)"));
        c.arrange(addon, temp.path() / "elsewhere");
        auto loaded = load_image_studio_config(ImageStudioSearch{std::nullopt, root});
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->port, 8191);
        // The path is reported as it is spelled below the add-on, not as the place a link leads
        // to.
        EXPECT_EQ(loaded->pythonExe, interpreter(addon).string());
    }
}

TEST(AddonTrust, interpreter_that_cannot_be_looked_at_is_refused) {
    TempFolder temp;
    const fs::path addon = write_addon(temp.path(), config_text());
    const fs::path interpreter = interpreter_below(addon);
    fs::remove(interpreter);
    // A relative target is resolved from the link's own folder, so this `python` points to itself
    // and looking it up fails with ELOOP, number 40 on Linux. Unlike a missing interpreter, one
    // that cannot be examined is refused.
    fs::create_symlink("python", interpreter);
    auto config = load_image_studio_config(ImageStudioSearch{temp.path(), std::nullopt});
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message, "Mirrowvale could not check who can change " + interpreter.string() +
                                          ": Too many levels of symbolic links (os error 40)");
}

TEST(ImageStudioModelPaths, text_has_six_lines_with_forward_slashes) {
    ImageStudioConfig config;
    config.modelsRoot = "C:\\A\\addons\\Mirrowvale-Image-Studio\\models";
    EXPECT_EQ(format_extra_model_paths(config), "mirrowvale_image_studio:\n"
                                                "  base_path: C:/A/addons/Mirrowvale-Image-Studio/models\n"
                                                "\n"
                                                "  diffusion_models: diffusion_models\n"
                                                "  text_encoders: text_encoders\n"
                                                "  vae: vae\n");
}

TEST(ImageStudioModelPaths, write_creates_the_folder_and_replaces_an_older_file) {
    TempFolder temp;
    ImageStudioConfig config;
    config.comfyRoot = (temp.path() / "runtime" / "ComfyUI").string();
    config.modelsRoot = (temp.path() / "models").string();
    ASSERT_TRUE(write_extra_model_paths(config));
    const fs::path file = temp.path() / "runtime" / "ComfyUI" / "extra_model_paths.yaml";
    // The exact text is fixed by the test above, so comparing with the formatter is enough to show
    // that the file holds it.
    EXPECT_EQ(read_file(file), format_extra_model_paths(config));

    write_file(file, "an older and much longer model path file\nwith more lines\nthan the new one\n");
    config.modelsRoot = "/elsewhere";
    ASSERT_TRUE(write_extra_model_paths(config));
    EXPECT_EQ(read_file(file), format_extra_model_paths(config));
}

TEST(ImageStudioModelPaths, failures_name_the_step_that_failed) {
    TempFolder temp;
    write_file(temp.path() / "plain-file", "x");
    // Each obstacle stops a different step. A plain file where a parent folder is needed fails the
    // creation of the folder with ENOTDIR, 20; a folder that already bears the file's name lets
    // that step pass and fails the writing with EISDIR, 21.
    fs::create_directories(temp.path() / "comfy" / "extra_model_paths.yaml");
    struct Case {
        const char* name;
        fs::path comfy_root;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"folder_below_a_file", temp.path() / "plain-file" / "ComfyUI",
         "Mirrowvale could not prepare the Image Studio runtime folder: Not a directory (os error 20)"},
        {"folder_in_place_of_the_file", temp.path() / "comfy",
         "Mirrowvale could not configure Image Studio model paths: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageStudioConfig config;
        config.comfyRoot = c.comfy_root.string();
        auto written = write_extra_model_paths(config);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, c.message);
    }
}

} // namespace
