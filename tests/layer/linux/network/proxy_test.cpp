// Proxies as the real helper program finds them.

#include "win32/proxy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/text.h"
#include "fault_server.h"
#include "layer/linux/child_process.h"
#include "layer/linux/test_program.h"
#include "linux/processes/spawn.h"
#include "temp_session.h"
#include "win32/resource.h"
#include "win32/script.h"

namespace {

using tests::EnvironmentSetting;

std::string take(LPWSTR text) {
    const std::string taken = text == nullptr ? "-" : base::narrow(text);
    GlobalFree(text);
    return taken;
}

class ProxyTest : public testing::Test {
protected:
    ProxyTest() {
        // Empty and not absent: what the process began with would take an absent one's place in the helper.
        for (const char* const name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY", "no_proxy", "NO_PROXY", "XDG_CURRENT_DESKTOP"}) {
            empty_.push_back(std::make_unique<EnvironmentSetting>(name, ""));
        }
        win32::script::answerProxyLookups(PROXY_HELPER, 20'000);
    }
    ~ProxyTest() override {
        WinHttpCloseHandle(handle_);
        win32::script::reset();
    }

    // "auto-detect script proxies bypass"
    static std::string config() {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
        if (WinHttpGetIEProxyConfigForCurrentUser(&config) == FALSE) {
            return std::to_string(GetLastError());
        }
        return std::to_string(config.fAutoDetect) + " " + take(config.lpszAutoConfigUrl) + " " +
               take(config.lpszProxy) + " " + take(config.lpszProxyBypass);
    }
    // "access-type proxies", or the error.
    std::string ask(WINHTTP_AUTOPROXY_OPTIONS options) {
        WINHTTP_PROXY_INFO info{};
        if (WinHttpGetProxyForUrl(handle_, W("https://example.org/a?\"b\\"), &options, &info) == FALSE) {
            return std::to_string(GetLastError());
        }
        EXPECT_EQ(info.lpszProxyBypass, nullptr);
        return std::to_string(info.dwAccessType) + " " + take(info.lpszProxy);
    }
    std::string runProxyScript(const std::string& address) {
        const WideString wide = base::widen(address);
        return ask({WINHTTP_AUTOPROXY_CONFIG_URL, 0, wide.c_str(), nullptr, 0, FALSE});
    }
    std::string run(const std::string& script) {
        std::ofstream((session_.path() / "proxy.pac").string()) << script;
        return runProxyScript("file://" + (session_.path() / "proxy.pac").string());
    }
    void useHelper(const std::string& script, unsigned milliseconds = 20'000) const {
        win32::script::answerProxyLookups(tests::makeProgram(session_.path() / "helper", script), milliseconds);
    }
    void configure(const char* name, const std::string& text) const {
        const auto path = session_.path() / "config" / name;
        boost::filesystem::create_directories(path.parent_path());
        std::ofstream(path.string()) << text;
    }
    static std::ptrdiff_t descriptors() {
        return std::distance(boost::filesystem::directory_iterator("/proc/self/fd"), {});
    }

    tests::TempSession session_;
    std::vector<std::unique_ptr<EnvironmentSetting>> empty_;
    HINTERNET handle_ = WinHttpOpen(W("agent"), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
};

TEST_F(ProxyTest, RunsScripts) {
    const EnvironmentSetting desktop("XDG_CURRENT_DESKTOP", "GNOME");
    const EnvironmentSetting direct("no_proxy", "*");
    const std::pair<const char*, const char*> cases[] = {
        {"' PROXY  a:81 ; PROXY b;PROXY [::1]:8; DIRECT; PROXY c:1; '", "3 a:81;b:80;[::1]:8"},
        {"'DIRECT; PROXY a:1'", "1 -"},
        {"'PROXY ' + host + ':' + (isPlainHostName('x') ? 1 : 2)", "3 example.org:1"},
        {"undefined", "12166"},
    };
    for (const auto& [list, expected] : cases) {
        EXPECT_EQ(run(std::string("function FindProxyForURL(url, host) { return ") + list + "; } // no line feed"),
                  expected);
    }
    EXPECT_EQ(run("function ("), "12166");
}

TEST_F(ProxyTest, LoadsScripts) {
    const tests::FaultServer server;
    EXPECT_EQ(runProxyScript(server.plain("/proxy.pac")), "3 example.org:81");
    EXPECT_EQ(runProxyScript(server.plain("/moved.pac")), "3 example.org:81");
    EXPECT_EQ(runProxyScript(server.plain("/private.pac")), "12015");
    EXPECT_EQ(runProxyScript(server.plain("/missing")), "12167");
    EXPECT_EQ(runProxyScript(server.secure("/proxy.pac")), "12167") << "nobody vouches for the server";
    EXPECT_EQ(runProxyScript("http://127.0.0.1:1/"), "12167");
    EXPECT_EQ(ask({WINHTTP_AUTOPROXY_AUTO_DETECT, WINHTTP_AUTO_DETECT_TYPE_DHCP, nullptr, nullptr, 0, FALSE}), "12180");
    win32::script::answerProxyLookups(PROXY_HELPER, 500);
    EXPECT_EQ(runProxyScript(server.plain("/drip")), "12002");
}

TEST_F(ProxyTest, NothingThatGoesWrongInTheHelperStays) {
    const auto before = descriptors();
    win32::script::answerProxyLookups(PROXY_HELPER, 500);
    EXPECT_EQ(run("for (;;) {}"), "12002");
    useHelper("sleep 1000 & sleep 1000", 100);
    EXPECT_EQ(config(), "12002");
    for (const char* const script :
         {"echo 0; kill -9 $$", "echo nonsense; echo end", "printf '0\\n1\\nend\\n'", "yes"}) {
        useHelper(script);
        EXPECT_EQ(config(), "12178") << script;
    }
    useHelper("printf '0\\n1\\ns\\np\\nb\\nend\\n'; exec sleep 1000");
    EXPECT_EQ(config(), "1 s p b") << "who has answered isn't waited for";
    win32::script::answerProxyLookups("/no such program", 1000);
    EXPECT_EQ(config(), "12178");
    EXPECT_EQ(descriptors(), before);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";

    win32::script::answerProxyLookups(PROXY_HELPER, 20'000);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] { EXPECT_EQ(config(), "0 - - -"); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST_F(ProxyTest, ReadsTheEnvironmentWithoutADesktop) {
    EXPECT_EQ(config(), "0 - - -");
    const EnvironmentSetting all("all_proxy", "socks5://s");
    EXPECT_EQ(config(), "0 - socks=s:1080;socks=s:1080 -");
    const EnvironmentSetting plain("http_proxy", "http://user:pass@Host:3128/");
    const EnvironmentSetting secure("HTTPS_PROXY", "[::1]");
    const EnvironmentSetting none("no_proxy", "localhost, .corp");
    EXPECT_EQ(config(), "0 - http=Host:3128;https=[::1]:80 localhost;*.corp");
}

TEST_F(ProxyTest, ReadsTheDesktopsSettings) {
    const EnvironmentSetting plain("http_proxy", "http://environment:1");
    const EnvironmentSetting backend("GSETTINGS_BACKEND", "keyfile");
    const auto gnome = [&](const std::string& text) {
        configure("glib-2.0/settings/keyfile", "[system/proxy]\n" + text);
        const EnvironmentSetting desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        return config();
    };
    EXPECT_EQ(gnome("mode='none'"), "0 - - -") << "not the environment's";
    EXPECT_EQ(gnome("mode='auto'"), "1 - - -");
    EXPECT_EQ(gnome("mode='manual'\nignore-hosts=['a','*.b']\n[system/proxy/http]\nhost='h'\nport=1\n"
                    "[system/proxy/https]\nhost='s'\nport=2\n[system/proxy/socks]\nhost='x'\nport=3\n"),
              "0 - http=h:1;https=s:2;socks=x:3 a;*.b");

    const EnvironmentSetting desktop("XDG_CURRENT_DESKTOP", "KDE");
    const auto kde = [&](const std::string& text) {
        configure("kioslaverc", "[Proxy Settings]\n" + text);
        return config();
    };
    EXPECT_EQ(config(), "0 - http=environment:1 -");
    EXPECT_EQ(kde("ProxyType=0\nhttpProxy=h 1\n"), "0 - - -");
    EXPECT_EQ(kde("ProxyType=1\nhttpProxy=http://h 1\nhttpsProxy=http://s:2\nNoProxyFor=.a,b\n"),
              "0 - http=h:1;https=s:2 *.a;b");
    EXPECT_EQ(kde("ProxyType=2\nProxy Config Script=http://s/x\n"), "0 http://s/x - -");
}

// Says what it has of variables itself, and what a program has that it starts.
[[maybe_unused]] const ChildRole ownVariables("own-variables", [] {
    for (const char* const name : {"https_proxy", "TMPDIR"}) {
        const char* const value = std::getenv(name);
        tellLine(childOutput, value == nullptr ? "none" : value);
        win32::SpeakingChild child;
        child.start("sh", {"-c", std::string("echo ${") + name + "-none}"});
        tellLine(childOutput, hearLine(child.output()));
    }
    hearLine(childInput);
    return 0;
});

TEST(OwnVariables, AreNotThoseOfTheProgramsThatItStarts) {
    const tests::TempSession session;
    const EnvironmentSetting secure("https_proxy", "http://p:1");
    const EnvironmentSetting temporary("TMPDIR", nullptr);
    const ChildProcess child("own-variables");
    EXPECT_EQ(child.hear(), "none");
    EXPECT_EQ(child.hear(), "http://p:1");
    const auto own = session.path() / "cache/zelmo-dockset/temporary";
    EXPECT_EQ(child.hear(), own.string());
    EXPECT_EQ(child.hear(), "none");
    struct stat status {};
    ASSERT_EQ(stat(own.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777U, 0700U);
}

}  // namespace
