// The operator's web console against a real engine on 127.0.0.1, spoken to as a browser would:
// off without a password, a login form, a session cookie with its flags, forms refused without
// their token or from another origin, a logout that makes the cookie worthless, addresses the
// operator did not allow, password guessing held back, and no password in the log.
#include "base/credentials.h"
#include "ovstream/engine_ports.h"
#include "ovstream/test_client.h"
#include "test_util.h"
#include "web/admin_pages.h"
#include "web/listener_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvanta::engine {
namespace {

using test::ExpectHas;

constexpr char kPassword[] = "c0rrect horse";

class AdminConsoleTest : public test::EngineFixture {
protected:
    void SetUp() override {
        m_settings.adminPasswordHash = MakePasswordHash(kPassword);
        m_settings.logEnabled = 1;
        m_settings.logDirectory = m_logFolder.File("logs");
        m_settings.logFileName = "station.log";
    }

    std::string Post(const std::string& path, const std::string& body, const std::string& more = "",
                     const char* from = nullptr) {
        return Get("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                       "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n" + more + "\r\n" + body,
                   from);
    }
    std::string Page(const std::string& path, const std::string& cookie = "") {
        return Get("GET " + path + " HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1\r\n" +
                   (cookie.empty() ? "" : "Cookie: ovadmin=" + cookie + "\r\n") + "\r\n");
    }
    // The session id a login answer sets.
    static std::string CookieOf(const std::string& answer) {
        const size_t at = answer.find("Set-Cookie: ovadmin=");
        if (at == std::string::npos) {
            return {};
        }
        const size_t from = at + 20;
        return answer.substr(from, answer.find(';', from) - from);
    }
    static std::string CsrfOf(const std::string& page) {
        const std::string marker = "name=\"csrf\" value=\"";
        const size_t at = page.find(marker);
        return at == std::string::npos ? std::string() : page.substr(at + marker.size(), 64);
    }
    std::string Log() {
        return test::ReadFile(m_settings.logDirectory + "/" + m_settings.logFileName);
    }
    // Logs in: the session's cookie header and its form token.
    struct Login {
        std::string id;
        std::string cookie;
        std::string csrf;
    };
    Login LogIn() {
        Login login;
        login.id = CookieOf(Post("/admin/login", "user=admin&password=c0rrect+horse"));
        login.cookie = "Cookie: ovadmin=" + login.id + "\r\n";
        login.csrf = CsrfOf(Page("/admin/", login.id));
        EXPECT_EQ(login.csrf.size(), 64u);
        return login;
    }
    // A source on air, and a listener of the stream from `from` whose response head is read.
    void OnAir() {
        m_source = V1Source("icy-name:Night Owl\r\n\r\n");
        m_source->Send(test::Mp3Frames(40));
        ASSERT_TRUE(WaitForSource());
    }
    std::unique_ptr<test::TestClient> Listener(const char* from, const std::string& more = "") {
        auto listener = std::make_unique<test::TestClient>(m_port, 0, from);
        listener->Send("GET /stream HTTP/1.0\r\n" + more + "\r\n");
        EXPECT_NE(listener->ReadUntil("\r\n\r\n").find("200 OK"), std::string::npos);
        return listener;
    }
    bool WaitForListeners(int count) {
        return test::WaitUntil([this, count] { return m_engine.ListenerCount() == count; });
    }

public:
    std::string Ask(const std::string& request, const char* from) { return Get(request, from); }
    std::string AskSourcePort(const std::string& bytes, const char* from) {
        test::TestClient client(static_cast<uint16_t>(m_port + 1), 0, from);
        client.Send(bytes);
        return client.ReadAll(2000);
    }

protected:
    test::TempDir m_logFolder;
    std::unique_ptr<test::TestClient> m_source;
};

TEST_F(AdminConsoleTest, OffWithoutAPasswordAndSaysHowToTurnItOn) {
    m_settings.adminPasswordHash.clear();
    Start();
    ExpectHas(Page("/admin/"), {"200 OK", "ovserver --set-admin-password",
                                "Content-Security-Policy: default-src 'none'"});
    ExpectHas(Post("/admin/login", "user=admin&password=x"), {"403 Forbidden"});
    // The encoders' endpoints under /admin are what they were.
    ExpectHas(Get("GET /admin/metadata?mode=updinfo&song=x HTTP/1.0\r\n\r\n"), {"401"});
}

TEST_F(AdminConsoleTest, ALoginOpensASessionThatFormsNeedTheirTokenForAndLogoutEnds) {
    Start();
    ExpectHas(Page("/admin/"), {"303 See Other", "Location: /admin/login"});
    ExpectHas(Page("/admin/login"),
              {"200 OK", "<form method=\"post\" action=\"/admin/login\"", "autocomplete"});
    ExpectHas(Page(kAdminStylePath), {"200 OK", "text/css"});

    const std::string wrong = Post("/admin/login", "user=admin&password=guess");
    ExpectHas(wrong, {"403 Forbidden", "Wrong user or password"});
    EXPECT_EQ(CookieOf(wrong), "");
    ExpectHas(Post("/admin/login", "user=root&password=c0rrect+horse"), {"403 Forbidden"});

    const std::string login = Post("/admin/login", "user=admin&password=c0rrect+horse");
    ExpectHas(login, {"303 See Other", "Location: /admin/",
                      "; Path=/admin; HttpOnly; SameSite=Strict\r\n"});
    EXPECT_EQ(login.find("; Secure"), std::string::npos) << "plain HTTP: no Secure flag";
    const std::string id = CookieOf(login);
    ASSERT_EQ(id.size(), 64u);

    const std::string dashboard = Page("/admin/", id);
    ExpectHas(dashboard, {"200 OK", "<h1>Dashboard</h1>", "Not on air", "Cache-Control: no-store"});
    const std::string csrf = CsrfOf(dashboard);
    ASSERT_EQ(csrf.size(), 64u);
    const std::string cookie = "Cookie: ovadmin=" + id + "\r\n";

    // Forms that change something: the session's token, and no foreign origin.
    ExpectHas(Post("/admin/title", "title=Forged", cookie), {"403 Forbidden"});
    ExpectHas(Post("/admin/title", "csrf=" + std::string(64, '0') + "&title=Forged", cookie),
              {"403 Forbidden"});
    ExpectHas(Post("/admin/title", "csrf=" + csrf + "&title=Forged",
                   cookie + "Origin: https://evil.example\r\n"),
              {"403 Forbidden"});
    // No session: no action, token or not.
    ExpectHas(Post("/admin/title", "csrf=" + csrf + "&title=Forged"), {"403 Forbidden"});
    ExpectHas(Post("/admin/title", "csrf=" + csrf + "&title=Night+Owl",
                   cookie + "Origin: http://127.0.0.1:" + std::to_string(m_port) + "\r\n"),
              {"303 See Other", "Location: /admin/?done=title"});
    ExpectHas(Page("/admin/?done=title", id), {"The title is set.", "value=\"Night Owl\""});
    EXPECT_EQ(Log().find("Forged"), std::string::npos);

    ExpectHas(Post("/admin/logout", "csrf=" + csrf, cookie),
              {"303 See Other", "Location: /admin/login", "ovadmin=; Path=/admin", "Max-Age=0"});
    // The id is worthless after its logout.
    ExpectHas(Page("/admin/", id), {"303 See Other", "Location: /admin/login"});
    ExpectHas(Post("/admin/title", "csrf=" + csrf + "&title=Late", cookie), {"403 Forbidden"});

    // The log is written on the engine's own time: the logout's line may follow its answer.
    ASSERT_TRUE(test::WaitUntil([&] { return Log().find("logged out") != std::string::npos; }));
    const std::string log = Log();
    ExpectHas(log, {"Web console: admin logged in from 127.0.0.1", "logged out"});
    EXPECT_EQ(log.find("c0rrect"), std::string::npos) << "the password is never logged";
    EXPECT_EQ(log.find(id), std::string::npos) << "nor a session id";
}

TEST_F(AdminConsoleTest, AddressesNotAllowedAreRefusedBeforeAnyPassword) {
    m_settings.adminAllowFrom = "127.0.0.1/32, ::1";
    Start();
    ExpectHas(Page("/admin/login"), {"200 OK"});
    const std::string refused =
        Post("/admin/login", "user=admin&password=c0rrect+horse", "", "127.0.0.2");
    ExpectHas(refused, {"403 Forbidden", "does not answer this address"});
    EXPECT_EQ(CookieOf(refused), "");
}

TEST_F(AdminConsoleTest, PasswordGuessingIsHeldBack) {
    Start();
    int held = 0;
    int checked = 0;
    for (int i = 0; i < 50; ++i) {
        const std::string answer =
            Post("/admin/login", "user=admin&password=guess" + std::to_string(i));
        held += answer.find("429") != std::string::npos ? 1 : 0;
        checked += answer.find("Wrong user or password") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(held, 40) << "most guesses never reach the password check";
    EXPECT_LT(checked, 10);
    EXPECT_EQ(Log().find("guess"), std::string::npos);
}

TEST_F(AdminConsoleTest, ListenersAreListedInTheOrderTheyCameAndAKickClosesOneAtOnce) {
    Start();
    OnAir();
    auto first = Listener("127.0.0.2", "User-Agent: mpg123/1.31 <b>\r\n");
    auto second = Listener("127.0.0.1", "User-Agent: VLC/3.0\r\nIcy-MetaData: 1\r\n");
    auto relay = Listener("127.0.0.3", "User-Agent: Icecast 2.4.4\r\n");
    ASSERT_TRUE(WaitForListeners(3));
    const Login login = LogIn();

    // Sorted by a column's link; a relay is named as one.
    const std::string byPlayer = Page("/admin/listeners?sort=player", login.id);
    ExpectHas(byPlayer, {"<td>relay</td>",
                         "aria-sort=\"ascending\"><a "
                         "href=\"/admin/listeners?sort=player\">Player</a>"});
    EXPECT_LT(byPlayer.find("Icecast 2.4.4"), byPlayer.find("VLC/3.0"));
    EXPECT_LT(byPlayer.find("VLC/3.0"), byPlayer.find("mpg123/1.31"));
    relay.reset();
    ASSERT_TRUE(WaitForListeners(2));

    const std::string page = Page("/admin/listeners", login.id);
    ExpectHas(page, {"200 OK", "<h1>Listeners</h1>", "<td>127.0.0.2</td>",
                     "<td>mpg123/1.31 &lt;b&gt;</td>", "<td>VLC/3.0</td>", "<td>ICY</td>",
                     "<td>stream</td>", "name=\"id\" value=\"1\"", "name=\"id\" value=\"2\"",
                     "<a href=\"/admin/\">Dashboard</a> <a href=\"/admin/listeners\">Listeners</a>",
                     "Content-Security-Policy: default-src 'none'"});
    ExpectHas(page, {"<script", "<b>"}, false);
    EXPECT_LT(page.find("127.0.0.2"), page.find("VLC/3.0")) << "oldest first";
    // Not logged in: the login form, and no list.
    ExpectHas(Page("/admin/listeners"), {"303 See Other", "Location: /admin/login"});

    // No token, a foreign token, a foreign origin: nobody is kicked.
    ExpectHas(Post("/admin/kick", "id=1", login.cookie), {"403 Forbidden"});
    ExpectHas(Post("/admin/kick", "csrf=" + std::string(64, 'a') + "&id=1", login.cookie),
              {"403 Forbidden"});
    ExpectHas(Post("/admin/kick", "csrf=" + login.csrf + "&id=1",
                   login.cookie + "Origin: http://evil.example\r\n"),
              {"403 Forbidden"});
    EXPECT_FALSE(first->WaitClosed(300));

    ExpectHas(Post("/admin/kick", "csrf=" + login.csrf + "&id=1", login.cookie),
              {"303 See Other", "Location: /admin/listeners?done=kicked&id=1"});
    // At once: the engine closed the socket, not the next write (no audio comes meanwhile).
    EXPECT_TRUE(first->WaitClosed(1000));
    EXPECT_FALSE(second->WaitClosed(300));
    ASSERT_TRUE(WaitForListeners(1));
    ExpectHas(Page("/admin/listeners?done=kicked&id=1", login.id),
              {"Listener 1 is disconnected.", "VLC/3.0"});
    ExpectHas(Post("/admin/kick", "csrf=" + login.csrf + "&id=1", login.cookie),
              {"Location: /admin/listeners?done=gone"});
    ExpectHas(Post("/admin/kick", "csrf=" + login.csrf + "&id=x", login.cookie),
              {"Location: /admin/listeners?done=gone"});
    EXPECT_FALSE(second->WaitClosed(100));
    ExpectHas(Log(), {"Listener disconnected from 127.0.0.2 after",
                      "(kicked by admin on the web console)"});
}

// The JSON API for scripts: off without a token, the bearer token checked like a password,
// the status, listeners, a kick, the title and a ban as the console does them; /metrics from
// elsewhere with the same token.
TEST_F(AdminConsoleTest, TheApiAnswersScriptsWithTheTokenAlone) {
    const std::string token = NewApiToken();
    ASSERT_EQ(token.size(), 43u);
    Start();
    ExpectHas(Get("GET /admin/api/status HTTP/1.0\r\n\r\n"), {"404 Not Found", "the API is off"});
    m_settings.adminApiTokenHash = ApiTokenHash(token);
    m_engine.UpdateSettings(m_settings);
    ASSERT_TRUE(test::WaitUntil([&] {
        return Get("GET /admin/api/status HTTP/1.0\r\n\r\n").find("401") != std::string::npos;
    }));
    const auto api = [&](const std::string& method, const std::string& path,
                         const std::string& body = "", const std::string& bearer = "",
                         const char* from = nullptr) {
        return Get(method + " " + path +
                       " HTTP/1.1\r\nConnection: close\r\nAuthorization: Bearer " +
                       (bearer.empty() ? token : bearer) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                   from);
    };
    ExpectHas(Get("GET /admin/api/status HTTP/1.0\r\n\r\n"),
              {"401 Unauthorized", "WWW-Authenticate: Bearer"});
    ExpectHas(api("GET", "/admin/api/status", "", std::string(43, 'A')),
              {"401 Unauthorized", "wrong token"});
    ExpectHas(api("GET", "/admin/api/status"), {"200 OK", "application/json", "\"on_air\":false"});

    OnAir();
    auto listener = Listener("127.0.0.2", "User-Agent: curl/8\r\n");
    ASSERT_TRUE(WaitForListeners(1));
    ExpectHas(api("GET", "/admin/api/status"),
              {"\"on_air\":true", "\"playing\":\"live\"", "\"listeners\":1"});
    ExpectHas(api("GET", "/admin/api/listeners"),
              {"\"id\":1", "\"address\":\"127.0.0.2\"", "\"user_agent\":\"curl/8\"",
               "\"kind\":\"stream\"", "\"tls\":false"});
    ExpectHas(api("POST", "/admin/api/title", "title=From+a+script"), {"200 OK", "\"done\":true"});
    ExpectHas(api("GET", "/admin/api/status"), {"\"title\":\"From a script\""});
    ExpectHas(api("POST", "/admin/api/kick", "id=1"), {"200 OK"});
    EXPECT_TRUE(listener->WaitClosed(1000));
    ExpectHas(api("POST", "/admin/api/kick", "id=1"), {"404 Not Found", "no such listener"});
    ExpectHas(api("POST", "/admin/api/ban", "target=127.0.0.2&minutes=5"), {"200 OK"});
    ExpectHas(api("GET", "/admin/api/bans"), {"\"target\":\"127.0.0.2\""});
    ExpectHas(api("GET", "/admin/api/status", "", "", "127.0.0.2"), {"403 Forbidden"});
    ExpectHas(api("POST", "/admin/api/unban", "target=127.0.0.2"), {"200 OK"});
    ExpectHas(api("POST", "/admin/api/ban", "target=not-an-address"), {"400 Bad Request"});

    // Metrics go to this machine, and elsewhere to the token's bearer.
    ExpectHas(Get("GET /metrics HTTP/1.0\r\n\r\n", "127.0.0.2"), {"403 Forbidden"});
    ExpectHas(api("GET", "/metrics", "", "", "127.0.0.2"), {"200 OK", "orvanta_listeners"});
    EXPECT_EQ(Log().find(token), std::string::npos) << "the token is never logged";
}

// The log page and its API: the newest line first, a case-blind filter with its count, lines
// escaped; a station that does not log says so.
TEST_F(AdminConsoleTest, TheLogPageShowsWhatWasJustLoggedAndFiltersIt) {
    const std::string token = NewApiToken();
    m_settings.adminApiTokenHash = ApiTokenHash(token);
    Start();
    const Login login = LogIn();
    ExpectHas(Post("/admin/title", "csrf=" + login.csrf + "&title=%3Cb%3ENight+Owl", login.cookie),
              {"303 See Other"});
    ASSERT_TRUE(test::WaitUntil(
        [&] { return Page("/admin/log", login.id).find("Night Owl") != std::string::npos; }));
    const std::string all = Page("/admin/log", login.id);
    ExpectHas(all, {"200 OK", "<h1>Log</h1>", "<a href=\"/admin/log\">Log</a>",
                    "<form method=\"get\" action=\"/admin/log\"", "&lt;b&gt;Night Owl",
                    "Web console: admin logged in from 127.0.0.1"});
    ExpectHas(all, {"<b>Night", "Logging is off"}, false);
    EXPECT_LT(all.find("Night Owl"), all.find("logged in from")) << "newest first";

    const std::string some = Page("/admin/log?q=LOGGED+IN", login.id);
    ExpectHas(some, {"logged in from", "value=\"LOGGED IN\""});
    ExpectHas(some, {"Night Owl"}, false);
    std::smatch count;
    ASSERT_TRUE(std::regex_search(some, count, std::regex(R"(<p>(\d+) of (\d+) lines)")));
    EXPECT_EQ(count[1], "1");
    EXPECT_GT(std::stoul(count[2]), 1u);

    const auto api = [&](const std::string& path) {
        return Get("GET " + path + " HTTP/1.0\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    };
    const std::string lines = api("/admin/api/log?q=night+owl");
    ExpectHas(lines, {"200 OK", "application/json", "[\"", "<b>Night Owl"});
    ExpectHas(lines, {"logged in"}, false);

    m_source.reset();
    m_engine.Stop();
    m_settings.logDirectory.clear();
    Start();
    ExpectHas(Page("/admin/log", LogIn().id), {"Logging is off", "CreateLog"});
}

// The settings page shows what the console handed over, by section, and offers Reload only
// where the console re-reads on SIGHUP: here (a test, no console) it refuses, in the page and
// the API, and a Reload form without its session's token changes nothing.
TEST_F(AdminConsoleTest, TheSettingsPageShowsWhatTheConsoleHandedOverAndReloadNeedsAConsole) {
    const std::string token = NewApiToken();
    m_settings.adminApiTokenHash = ApiTokenHash(token);
    m_settings.shownSettings =
        "Broadcast.Password=set\nLimits.MaxClient=20\nLimits.Timeout=30\nAdmin.User=<admin>\n";
    Start();
    const Login login = LogIn();
    const std::string page = Page("/admin/settings", login.id);
    ExpectHas(page, {"200 OK", "<h1>Settings</h1>", "<h2>Broadcast</h2>",
                     "<th scope=\"row\">Password</th><td>set</td>", "<h2>Limits</h2>",
                     "<th scope=\"row\">Timeout</th><td>30</td>", "&lt;admin&gt;",
                     "Reload is available here only when the server runs without a window"});
    ExpectHas(page, {"action=\"/admin/reload\""}, false);
    ExpectHas(
        Get("GET /admin/api/settings HTTP/1.0\r\nAuthorization: Bearer " + token + "\r\n\r\n"),
        {"{\"Broadcast\":{\"Password\":\"set\"},\"Limits\":{\"MaxClient\":\"20\","
         "\"Timeout\":\"30\"},\"Admin\":{\"User\":\"<admin>\"}}"});

    ExpectHas(Post("/admin/reload", "", login.cookie), {"403 Forbidden"});
    ExpectHas(Post("/admin/reload", "csrf=" + login.csrf, login.cookie),
              {"Location: /admin/settings?done=noreload"});
    ExpectHas(Get("POST /admin/api/reload HTTP/1.0\r\nAuthorization: Bearer " + token +
                  "\r\nContent-Length: 0\r\n\r\n"),
              {"409 Conflict", "without a window"});
    EXPECT_EQ(Log().find("asked for a reload"), std::string::npos);
}

// What 127.0.0.2 gets for a listener, a v1 and an Icecast-style source login, HLS, a page
// and the console: each answer's first line.
std::vector<std::string> AnswersTo(AdminConsoleTest& test, const char* from);

TEST_F(AdminConsoleTest, ABanRefusesEverythingFromThereSurvivesARestartAndEnds) {
    m_settings.bansFile = m_logFolder.File("bans.txt");
    Start();
    OnAir();
    auto banned = Listener("127.0.0.2", "User-Agent: mpg123\r\n");
    auto kept = Listener("127.0.0.1");
    ASSERT_TRUE(WaitForListeners(2));
    const Login login = LogIn();
    ExpectHas(Page("/admin/listeners", login.id),
              {"action=\"/admin/ban\"", "to ban\" value=\"127.0.0.2\"",
               "<a href=\"/admin/bans\">Bans</a>"});

    // Without the session's token nothing is banned.
    ExpectHas(Post("/admin/ban", "back=listeners&address=127.0.0.2", login.cookie),
              {"403 Forbidden"});
    ExpectHas(
        Post("/admin/ban", "csrf=" + login.csrf + "&address=127.0.0.2%2C10.0.0.1", login.cookie),
        {"Location: /admin/bans?done=bad"});
    ExpectHas(
        Post("/admin/ban", "csrf=" + login.csrf + "&address=127.0.0.2&minutes=-5", login.cookie),
        {"Location: /admin/bans?done=bad"});
    EXPECT_FALSE(banned->WaitClosed(200));
    EXPECT_FALSE(std::filesystem::exists(m_settings.bansFile));

    ExpectHas(
        Post("/admin/ban",
             "csrf=" + login.csrf + "&back=listeners&address=127.0.0.2&minutes=", login.cookie),
        {"303 See Other", "Location: /admin/listeners?done=banned"});
    // Who listens from there goes at once; the others stay.
    EXPECT_TRUE(banned->WaitClosed(1000));
    EXPECT_FALSE(kept->WaitClosed(200));
    for (const std::string& answer : AnswersTo(*this, "127.0.0.2")) {
        EXPECT_NE(answer.find("403 Forbidden"), std::string::npos) << answer;
    }
    // This machine is not banned: pages, the console, the stream.
    EXPECT_EQ(Get("GET / HTTP/1.0\r\nAccept: text/html\r\n\r\n").find("403"), std::string::npos);
    ExpectHas(Get("GET /admin/login HTTP/1.0\r\n\r\n"), {"200 OK"});
    auto another = Listener("127.0.0.1");
    ExpectHas(Page("/admin/bans", login.id),
              {"<td>127.0.0.2</td><td>for good</td>", "action=\"/admin/unban\""});

    // The file: the owner's alone, written whole.
    struct stat info {};
    ASSERT_EQ(::stat(m_settings.bansFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ExpectHas(test::ReadFile(m_settings.bansFile), {"\n127.0.0.2 0\n"});
    const std::string log = Log();
    ExpectHas(log,
              {"Banned 127.0.0.2 for good by admin on the web console",
               "Listener disconnected from 127.0.0.2", "(banned by admin on the web console)"});
    // Six refusals in a minute: one line, the rest counted.
    size_t lines = 0;
    for (size_t at = log.find("a banned address"); at != std::string::npos;
         at = log.find("a banned address", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;

    // A restart reads the file again.
    m_source.reset();
    kept.reset();
    another.reset();
    m_engine.Stop();
    Start();
    EXPECT_NE(Get("GET / HTTP/1.0\r\nAccept: text/html\r\n\r\n", "127.0.0.2").find("403 Forbidden"),
              std::string::npos);
    EXPECT_NE(AskSourcePort("hackme\r\n", "127.0.0.2").find("403 Forbidden"), std::string::npos);
    OnAir();  // a source from this machine logs in as ever

    // Edited by hand, read again at a reload: an expired ban no longer applies, one in force
    // does; the next write leaves the expired one out.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    test::WriteFile(m_settings.bansFile, "127.0.0.2 " + std::to_string(now - 5) + "\n127.0.0.3 " +
                                             std::to_string(now + 600) + "\nnonsense\n");
    m_engine.UpdateSettings(m_settings);
    ASSERT_TRUE(test::WaitUntil([this] {
        return Get("GET / HTTP/1.0\r\nAccept: text/html\r\n\r\n", "127.0.0.3").find("403") !=
               std::string::npos;
    }));
    EXPECT_EQ(Get("GET / HTTP/1.0\r\nAccept: text/html\r\n\r\n", "127.0.0.2").find("403"),
              std::string::npos);
    const Login again = LogIn();
    ExpectHas(Page("/admin/bans", again.id), {"<td>127.0.0.3</td><td>20"});
    ExpectHas(Page("/admin/bans", again.id), {"127.0.0.2"}, false);
    ExpectHas(Post("/admin/ban", "csrf=" + again.csrf + "&address=192.0.2.0%2F24&minutes=30",
                   again.cookie),
              {"Location: /admin/bans?done=banned"});
    const std::string file = test::ReadFile(m_settings.bansFile);
    ExpectHas(file, {"127.0.0.3 ", "192.0.2.0/24 "});
    ExpectHas(file, {"127.0.0.2", "nonsense"}, false);

    ExpectHas(Post("/admin/unban", "address=127.0.0.3", again.cookie), {"403 Forbidden"});
    ExpectHas(Post("/admin/unban", "csrf=" + again.csrf + "&address=127.0.0.3", again.cookie),
              {"Location: /admin/bans?done=unbanned"});
    EXPECT_EQ(Get("GET / HTTP/1.0\r\nAccept: text/html\r\n\r\n", "127.0.0.3").find("403"),
              std::string::npos);
    EXPECT_EQ(test::ReadFile(m_settings.bansFile).find("127.0.0.3"), std::string::npos);
}

std::vector<std::string> AnswersTo(AdminConsoleTest& test, const char* from) {
    std::vector<std::string> answers;
    const auto firstLine = [](const std::string& answer) {
        return answer.substr(0, answer.find('\n'));
    };
    answers.push_back(firstLine(test.Ask("GET /stream HTTP/1.0\r\n\r\n", from)));
    answers.push_back(firstLine(test.Ask("GET / HTTP/1.0\r\nAccept: text/html\r\n\r\n", from)));
    answers.push_back(firstLine(test.Ask("GET /admin/login HTTP/1.0\r\n\r\n", from)));
    answers.push_back(firstLine(test.Ask("GET /live.m3u8 HTTP/1.0\r\n\r\n", from)));
    // Sources: Icecast-style on the listen port, SHOUTcast v1 on the next.
    answers.push_back(
        firstLine(test.Ask("SOURCE /live HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
                           "Content-Type: audio/mpeg\r\n\r\n",
                           from)));
    answers.push_back(firstLine(test.AskSourcePort("hackme\r\n", from)));
    return answers;
}

// The source page and its kick: a real encoder from 127.0.0.3, shown as it named itself (escaped),
// taken off the air at once and refused on both source protocols for the minutes the operator
// chose, while another address still logs in; the dashboard's chart and certificate rows.
class AdminSourceTest : public AdminConsoleTest {
protected:
    // An Icecast-style source from `from`: the engine's answer to its login (the connection
    // stays in `client`).
    std::string IcecastSource(std::unique_ptr<test::TestClient>& client, const char* from,
                              const std::string& agent) {
        client = std::make_unique<test::TestClient>(m_port, 0, from);
        client->Send(
            "SOURCE /live HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
            "Content-Type: audio/mpeg\r\nUser-Agent: " +
            agent + "\r\n\r\n");
        return client->ReadUntil("\r\n\r\n", 2000);
    }
    // A v1 source from `from`: the answer to its password line.
    std::string V1Login(std::unique_ptr<test::TestClient>& client, const char* from) {
        client = std::make_unique<test::TestClient>(static_cast<uint16_t>(m_port + 1), 0, from);
        client->Send("hackme\r\n");
        return client->ReadUntil("\r\n", 2000);
    }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST_F(AdminSourceTest, AKickTakesTheSourceOffAtOnceAndRefusesItsAddressOnEveryProtocol) {
    Start();
    const Login login = LogIn();
    ExpectHas(Page("/admin/source", login.id),
              {"<a href=\"/admin/source\">Source</a>", "No source is connected."});
    ExpectHas(Post("/admin/source/kick", "csrf=" + login.csrf, login.cookie),
              {"Location: /admin/source?done=nosource"});

    std::unique_ptr<test::TestClient> source;
    ExpectHas(IcecastSource(source, "127.0.0.3", "Owl <Encoder> & co/1.0"), {"200 OK"});
    source->Send(test::Mp3Frames(40));
    ASSERT_TRUE(WaitForSource());
    const std::string page = Page("/admin/source", login.id);
    ExpectHas(page, {"200 OK", "<h1>Source</h1>", "A live source", "<td>127.0.0.3</td>",
                     "<td>Owl &lt;Encoder&gt; &amp; co/1.0</td>", "audio/mpeg",
                     "action=\"/admin/source/kick\"", "name=\"back\" value=\"source\"",
                     "kept in memory only"});
    ExpectHas(page, {"<Encoder>"}, false);
    const std::string dashboard = Page("/admin/", login.id);
    ExpectHas(dashboard, {"<td>127.0.0.3</td>", "<svg class=\"chart\"", "role=\"img\"",
                          "aria-label=\"Listeners over the last 60 minutes: now 0, highest 0\"",
                          "<td>No certificate: TLS is off</td>"});
    ExpectHas(dashboard, {" style="}, false);

    // Without the session's token, or with minutes out of range, the source stays.
    ExpectHas(Post("/admin/source/kick", "minutes=5", login.cookie), {"403 Forbidden"});
    ExpectHas(Post("/admin/source/kick", "csrf=" + login.csrf + "&minutes=1441", login.cookie),
              {"Location: /admin/source?done=bad"});
    EXPECT_FALSE(source->WaitClosed(200));

    ExpectHas(Post("/admin/source/kick", "csrf=" + login.csrf + "&minutes=5", login.cookie),
              {"303 See Other", "Location: /admin/source?done=refused"});
    // At once: the engine closed the socket, not a time-out.
    EXPECT_TRUE(source->WaitClosed(1000));
    ASSERT_TRUE(WaitForSource(false));

    // Its address is refused before any password, on both source ports; another is not.
    std::unique_ptr<test::TestClient> again;
    ExpectHas(IcecastSource(again, "127.0.0.3", "Owl"), {"403 Forbidden"});
    EXPECT_EQ(V1Login(again, "127.0.0.3"), "invalid password\r\n");
    EXPECT_EQ(V1Login(again, "127.0.0.2"), "OK2\r\n");
    again->Send("icy-name:Other\r\n\r\n" + test::Mp3Frames(40));
    ASSERT_TRUE(WaitForSource());
    ExpectHas(Page("/admin/source?done=refused", login.id),
              {"its address refused", "<td>127.0.0.2</td>", "<td>127.0.0.3</td><td>5</td>"});

    ASSERT_TRUE(test::WaitUntil(
        [&] { return Log().find("(kicked by admin on the web console)") != std::string::npos; }));
    const std::string log = Log();
    ExpectHas(log, {"Source logins from 127.0.0.3 refused for 5 min by admin on the web console",
                    "Source disconnected from 127.0.0.3 after"});
    // Two refused logins in a burst: one line.
    EXPECT_EQ(Count(log, "an address the operator refuses for a while"), 1u) << log;
}

// The API's view of the live source and its kick, and HLS clients listed on the listeners page
// and in the API beside the stream listeners.
TEST_F(AdminSourceTest, TheApiKicksTheSourceAndHlsClientsAreListed) {
    const std::string token = NewApiToken();
    m_settings.adminApiTokenHash = ApiTokenHash(token);
    m_settings.hlsSegmentSeconds = 2;
    Start();
    const auto api = [&](const std::string& method, const std::string& path,
                         const std::string& body = "") {
        return Get(method + " " + path +
                   " HTTP/1.1\r\nConnection: close\r\nAuthorization: Bearer " + token +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    ExpectHas(api("POST", "/admin/api/source/kick"), {"404 Not Found", "no source is connected"});
    std::unique_ptr<test::TestClient> source;
    ExpectHas(IcecastSource(source, "127.0.0.2", "Lark \"1\""), {"200 OK"});
    source->Send(test::Mp3Frames(400));
    ASSERT_TRUE(WaitForSource());
    ExpectHas(api("GET", "/admin/api/status"),
              {"\"source\":{\"address\":\"127.0.0.2\",\"user_agent\":\"Lark \\\"1\\\"\","
               "\"connected_since\":"});

    ASSERT_TRUE(test::WaitUntil([&] {
        return Get("GET /live.m3u8 HTTP/1.0\r\nUser-Agent: Owl <HLS>\r\n\r\n", "127.0.0.4")
                   .find("200 OK") != std::string::npos;
    }));
    const Login login = LogIn();
    ExpectHas(Page("/admin/listeners", login.id),
              {"<td>HLS</td><td>127.0.0.4</td><td>Owl &lt;HLS&gt;</td>",
               "to ban\" value=\"127.0.0.4\"", "1 counted now"});
    ExpectHas(api("GET", "/admin/api/listeners"),
              {"[{\"address\":\"127.0.0.4\",\"user_agent\":\"Owl <HLS>\",\"kind\":\"hls\""});

    ExpectHas(api("POST", "/admin/api/source/kick", "minutes=2000"), {"400 Bad Request"});
    ExpectHas(api("POST", "/admin/api/source/kick"), {"200 OK", "{\"done\":true}"});
    EXPECT_TRUE(source->WaitClosed(1000));
    ASSERT_TRUE(WaitForSource(false));
    ExpectHas(api("GET", "/admin/api/status"), {"\"source\":"}, false);
    // No minutes: only disconnected, and welcome back.
    ExpectHas(IcecastSource(source, "127.0.0.2", "Lark"), {"200 OK"});
    ASSERT_TRUE(
        test::WaitUntil([&] { return Log().find("kicked by the API") != std::string::npos; }));
}

// The chart is drawn from the counts alone: what is known fills the right end, the scale is a
// round number at or above the highest count, and nothing divides by an empty or quiet hour.
TEST(ListenerChartTest, DrawsWhatIsKnownScaledAndNeverNotANumber) {
    const auto points = [](const std::string& svg) {
        const size_t from = svg.find("points=\"");
        return from == std::string::npos ? std::string()
                                         : svg.substr(from + 8, svg.find('"', from + 8) - from - 8);
    };
    for (const std::vector<size_t>& counts :
         {std::vector<size_t>{}, std::vector<size_t>{0}, std::vector<size_t>(5, 0)}) {
        const std::string svg = ListenerChart(counts);
        ExpectHas(svg,
                  {"<svg class=\"chart\"", "</svg>", "60 min ago", ">now</text>", ">1</text>"});
        ExpectHas(svg, {"nan", "inf"}, false);
    }
    EXPECT_EQ(points(ListenerChart({})), "") << "nothing to draw";
    ExpectHas(ListenerChart({}), {"aria-label=\"Listeners over the last 60 minutes: none counted "
                                  "yet\""});

    // Three minutes known: the right end only, the highest at the top of a scale of 5.
    const std::string partial = ListenerChart({1, 4, 3});
    EXPECT_EQ(points(partial), "604.8,150.0 614.4,48.0 624.0,82.0");
    ExpectHas(partial, {">5</text>",
                        "<title>Listeners over the last 60 minutes: now 3, highest "
                        "4</title>"});

    // More than an hour: the last 61 counts (an hour of minutes, then now), the oldest at the
    // left edge; an older peak no longer counts.
    std::vector<size_t> hour(70, 10);
    hour[0] = 1000;
    hour.back() = 20;
    const std::string full = ListenerChart(hour);
    const std::string drawn = points(full);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), ','), 61);
    EXPECT_EQ(drawn.rfind("48.0,99.0", 0), 0u) << drawn;
    EXPECT_NE(drawn.find(" 624.0,14.0"), std::string::npos) << drawn;
    ExpectHas(full, {"now 20, highest 20", ">20</text>"});
    ExpectHas(full, {"1000"}, false);
}
}  // namespace
}  // namespace orvanta::engine
