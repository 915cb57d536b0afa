// The Debian package: what it holds, where, what it needs, and what lintian says of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

bool have(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its exit code and what it printed.
std::pair<int, std::string> run(const std::string& command) {
    int code = std::system((command + " >output 2>&1").c_str());
    std::ifstream in("output");
    std::string text(std::istreambuf_iterator<char>(in), {});
    return {WIFEXITED(code) ? WEXITSTATUS(code) : -1, text};
}

TEST(Package, HoldsTheGameWhereDebianKeepsGamesAndNamesItsLibraries) {
    if (!have("cpack") && !fs::exists(ZARB_CPACK)) GTEST_SKIP() << "no cpack";
    if (!have("dpkg-deb") || !have("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-dev is not installed";
    auto [made, log] = run("'" ZARB_CPACK "' -G DEB --config '" ZARB_BINARY_DIR "/CPackConfig.cmake' -B package");
    ASSERT_EQ(made, 0) << log;
    std::string architecture = run("dpkg --print-architecture").second;
    architecture.erase(architecture.find_last_not_of('\n') + 1);
    const std::string debFile = "package/zarb_" ZARB_VERSION "_" + architecture + ".deb";
    ASSERT_TRUE(fs::exists(debFile)) << log;

    std::set<std::string> expected = {
        "./usr/games/zarb",
        "./usr/games/zarbset",
        "./usr/games/zarb-server",
        "./usr/lib/games/zarb/zarb",
        "./usr/lib/games/zarb/zarbset",
        "./usr/share/games/zarb/zarbdata.dat",
        "./usr/share/man/man6/zarb.6.gz",
        "./usr/share/man/man6/zarbset.6.gz",
        "./usr/share/man/man6/zarb-server.6.gz",
        "./usr/share/doc/zarb/copyright",
        "./usr/share/doc/zarb/changelog.gz",
    };
    const fs::path desktop = fs::path(ZARB_SOURCE_DIR) / "desktop";
    if (fs::exists(desktop / "zarb.desktop")) expected.insert("./usr/share/applications/zarb.desktop");
    // What the desktop's software centres read: the metainfo, and the icon at any size.
    const std::set<std::string> forSoftwareCentres = {
        "./usr/share/metainfo/org.example.zarb.metainfo.xml",
        "./usr/share/icons/hicolor/scalable/apps/zarb.svg",
    };
    expected.insert(forSoftwareCentres.begin(), forSoftwareCentres.end());
    if (fs::exists(desktop / "icons/hicolor"))
        for (const auto& size : fs::directory_iterator(desktop / "icons/hicolor"))
            if (fs::is_directory(size.path() / "apps"))
                for (const auto& icon : fs::directory_iterator(size.path() / "apps"))
                    expected.insert("./usr/share/icons/hicolor/" + size.path().filename().string() + "/apps/" +
                                    icon.path().filename().string());

    auto [listed, contents] = run("dpkg-deb --contents " + debFile);
    ASSERT_EQ(listed, 0) << contents;
    std::set<std::string> files;  // every entry but the folders: "mode owner size date time path"
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == 'd') continue;
        files.insert(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(files, expected);

    auto [asked, depends] = run("dpkg-deb --field " + debFile + " Depends");
    // The terminal descriptions (the terminal is driven through them alone), found by
    // dpkg-shlibdeps.
    EXPECT_NE(depends.find("libtinfo6"), std::string::npos) << depends;
    if (ZARB_WITH_SDL2) {
        EXPECT_NE(depends.find("libsdl2"), std::string::npos) << depends;
    }

    if (!have("lintian")) return;  // a heavy tool, not installed for the suite; used where it is
    // lintian judges the package Debian would ship; a build without the hardening flags (the
    // sanitizers' own build, a debug build) is no such package.
    if (!ZARB_HARDENED) return;
    auto [judged, verdict] = run("lintian --pedantic --display-info --fail-on error,warning,info,pedantic " + debFile);
    EXPECT_EQ(judged, 0) << verdict;
}

}  // namespace
