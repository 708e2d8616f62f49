// The General, Format, Server and Network pages driven for real (offscreen): built alone and
// given the calls the sheet makes, and together in the configuration sheet as the Config
// command opens it.
#include "app/server_app.h"
#include "app_ui/ui_test_support.h"
#include "config/program_settings.h"
#include "dialogs/config_general.h"
#include "dialogs/config_main_sheet.h"
#include "dialogs/config_network.h"
#include "dialogs/config_server.h"
#include "dialogs/config_server_type.h"
#include "res/string_table.h"
#include "support/system.h"

#include <set>

namespace orvanta {
namespace {

using test::Find;
using test::OnNextModal;
using test::RecordedBoxes;

std::string NotSaved(const std::string& path, const std::string& reason) {
    return "The station configuration could not be saved to " + path + ".\r\n" + reason +
           "\r\nThe file was left as it was.";
}

// A program folder and the console's objects over it. The recording service module describes
// itself with `formatMask`; `encoders` are copies of the recording plug-in under those names.
class PageTest : public ::testing::Test {
protected:
    void Open(uint32_t formatMask = 18, const std::vector<std::string>& encoders = {}) {
        test::ScopedEnv mask("ORV_FIXTURE_FORMAT_MASK", std::to_string(formatMask).c_str());
        for (const std::string& name : encoders) {
            test::CopyFixture("fixture_plugin.so", m_folder.File(name));
        }
        m_context = std::make_unique<CServerContext>(m_folder.Folder());
        m_context->InitInstance();
    }

    // A page as the sheet shows it the first time.
    template <class Page>
    std::unique_ptr<Page> Show() {
        auto page = std::make_unique<Page>(*m_context);
        page->OnInitDialog();
        page->OnSetActive();
        return page;
    }
    static void Type(QWidget& page, const char* name, const QString& text) {
        Find<QLineEdit>(page, name).setText(text);
    }
    static QString Shown(QWidget& page, const char* name) {
        return Find<QLineEdit>(page, name).text();
    }
    static void Click(QWidget& page, const char* name) {
        Find<QAbstractButton>(page, name).click();
    }

    StationConfig& Config() { return m_context->config; }

    test::ProgramFolder m_folder;
    std::unique_ptr<CServerContext> m_context;
};

using ConfigGeneralPage = PageTest;
using ConfigServerTypePage = PageTest;
using ConfigNetworkPage = PageTest;
using ConfigMainSheet = PageTest;

// The General page keeps its edits when it becomes active again and greys the log fields with
// their switch; OK writes them. Load and Save go through the file dialog and remember their
// folders; Save writes the record, not what is typed and not yet confirmed. A file that cannot
// be written (on Save as, or at exit) is named with the reason, and the session keeps its
// settings.
TEST_F(ConfigGeneralPage, EditsLoadSaveAndAFileThatCannotBeWritten) {
    Open();
    Config().CreateLog = 1;
    Config().LogDir = "/srv/radio/log";
    auto page = Show<CConfigGeneral>();
    Click(*page, "kEnableLogCheckId");
    EXPECT_FALSE(Find<QGroupBox>(*page, "kLogGroupId").isEnabled());
    EXPECT_EQ(Shown(*page, "kLogDirEditId"), "/srv/radio/log");
    Type(*page, "kIndexPageEditId", "start.html");
    Config().LogFile = "changed-elsewhere.log";
    page->OnSetActive();
    EXPECT_EQ(Shown(*page, "kIndexPageEditId"), "start.html");
    page->OnOK();
    EXPECT_EQ(Config().CreateLog, 0);
    EXPECT_EQ(Config().IndexPage, "start.html");
    EXPECT_EQ(Config().LogDir, "/srv/radio/log");

    std::filesystem::create_directory(m_folder.File("stations"));
    const std::string loaded = m_folder.File("stations") + "/night.ini";
    test::WriteFile(loaded, "[Paths]\nConfigFile=/srv/night.ini\nIndexPage=night.html\n");
    OnNextModal([&](QWidget* modal) { test::ChooseFile(modal, loaded); });
    Click(*page, "kLoadButtonId");
    EXPECT_EQ(GetProfileString(kSectionFolders, kEntryLastOpen), m_folder.File("stations") + "/");
    EXPECT_EQ(Shown(*page, "kIndexPageEditId"), "night.html");
    Type(*page, "kIndexPageEditId", "typed.html");
    const std::string saved = m_folder.File("saved-without-extension");
    OnNextModal([&](QWidget* modal) {
        EXPECT_EQ(qobject_cast<QFileDialog*>(modal)->acceptMode(), QFileDialog::AcceptSave);
        test::ChooseFile(modal, saved);
    });
    Click(*page, "kSaveButtonId");
    EXPECT_TRUE(test::Holds(saved, "night.html"));
    EXPECT_FALSE(test::Holds(saved, "typed.html"));

    // Failures that hold for root too: a folder where the file goes, a file where its folder is.
    Config().MaxClient = 77;
    std::filesystem::create_directory(m_folder.File("Config.ini"));
    test::WriteFile(m_folder.File("not-a-folder"), "");
    RecordedBoxes boxes;
    const std::string target = m_folder.File("not-a-folder/station.ini");
    OnNextModal([&](QWidget* modal) {
        // The dialog opens in the folder remembered for saving.
        EXPECT_EQ(qobject_cast<QFileDialog*>(modal)->directory().absolutePath().toStdString() + "/",
                  m_folder.Folder());
        test::ChooseFile(modal, target);
    });
    Click(*page, "kSaveButtonId");
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_EQ(boxes.requests[0].text, NotSaved(target, "cannot reach the file: Not a directory"));
    EXPECT_EQ(boxes.requests[0].owner, page.get());
    EXPECT_EQ(Config().MaxClient, 77) << "the session keeps its settings";
    CServerApp app(*m_context);
    app.ExitInstance();
    ASSERT_EQ(boxes.requests.size(), 2u);
    EXPECT_EQ(boxes.requests[1].text,
              NotSaved(m_folder.File("Config.ini"), "cannot replace the file: Is a directory"));
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Folder())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".Config.ini.", 0), std::string::npos)
            << "a temporary file stayed: " << entry.path();
    }
}

TEST_F(ConfigServerTypePage, RadioButtonsFollowTheFormatsTheModulesServe) {
    // clang-format off
    const struct { uint32_t mask; bool mp3OrOgg; bool wma; } cases[] = {
        {18, true, false}, {2, false, false}, {4, false, true}, {22, true, true}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // A folder each: the first start keeps the modules' formats in the folder's catalogue
        // cache, which the next would read instead of asking the module.
        test::ProgramFolder folder;
        test::ScopedEnv mask("ORV_FIXTURE_FORMAT_MASK", std::to_string(c.mask).c_str());
        CServerContext context(folder.Folder());
        context.InitInstance();
        context.config.Format = kFormatOggVorbis;
        CConfigServerType page(context);
        page.OnInitDialog();
        page.OnSetActive();
        auto& mp3OrOgg = Find<QRadioButton>(page, "kMp3OrOggRadioId");
        auto& wma = Find<QRadioButton>(page, "kWmaRadioId");
        EXPECT_EQ(mp3OrOgg.isEnabled(), c.mp3OrOgg);
        EXPECT_EQ(wma.isEnabled(), c.wma);
        // The current format is shown whether or not it can be chosen.
        EXPECT_TRUE(mp3OrOgg.isChecked());
    }
}

TEST_F(ConfigServerTypePage, EncoderListKeepsTheChoiceInTheRegistryAndConfigTakesTheValues) {
    // Only fixture_plugin.so can be loaded by its bare name (it sits beside the test program);
    // the other copy lists but does not load.
    Open(22, {"fixture_plugin.so", "another_encoder.so"});
    Config().Format = kFormatWma;

    // A remembered encoder that has gone falls back to the first one listed.
    WriteProfileString(kSectionEncoder, kEntryWma, "gone.so");
    EXPECT_EQ(Find<QComboBox>(*Show<CConfigServerType>(), "kEncoderListId").currentIndex(), 0);

    WriteProfileString(kSectionEncoder, kEntryWma, "fixture_plugin.so");
    auto page = Show<CConfigServerType>();
    auto& list = Find<QComboBox>(*page, "kEncoderListId");
    ASSERT_EQ(list.count(), 2);
    Click(*page, "kEncoderConfigButtonId");
    EXPECT_EQ(Config().EncoderValue55, 55000);
    EXPECT_EQ(Config().EncoderValue56, 56000);
    EXPECT_EQ(Config().EncoderModule, "fixture_plugin.so");
    const std::string log = test::ReadFile(m_folder.File("module.log"));
    EXPECT_NE(log.find("plugin Configure null\nplugin GetValue 55\nplugin GetValue 56\n"
                       "plugin Destroy 1"),
              std::string::npos)
        << log;
    {
        // Given the window the plug-ins belong to, the page hands the plug-in that window.
        QWidget owner;
        owner.winId();
        CConfigServerType owned(*m_context, &owner);
        owned.OnInitDialog();
        owned.OnSetActive();
        Click(owned, "kEncoderConfigButtonId");
        EXPECT_NE(test::ReadFile(m_folder.File("module.log")).find("plugin Configure window"),
                  std::string::npos);
    }

    // Picking the other encoder is remembered at once; it does not load, so its Config button
    // changes nothing.
    QTest::keyClick(&list, list.currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(GetProfileString(kSectionEncoder, kEntryWma), "another_encoder.so");
    Config().EncoderValue55 = 1;
    Click(*page, "kEncoderConfigButtonId");
    EXPECT_EQ(Config().EncoderValue55, 1);
}

// The real WMA encoder plug-in in the program folder: listed, its own dialog opened by Config,
// and what is chosen there reaches the record as values 55 and 56.
TEST_F(ConfigServerTypePage, TheWmaEncoderPlugInIsListedAndItsDialogSetsTheEncoderValues) {
    // A copy sits beside the test program too, where loading by bare name finds it.
    test::CopyFixture("ovwmaenc.so", m_folder.File("ovwmaenc.so"));
    Open(22);
    Config().Format = kFormatWma;
    auto page = Show<CConfigServerType>();
    auto& list = Find<QComboBox>(*page, "kEncoderListId");
    ASSERT_EQ(list.count(), 1);
    EXPECT_TRUE(list.itemText(0).startsWith("Orvanta WMA Encoder"));

    for (const bool accept : {true, false}) {
        OnNextModal([accept](QWidget* modal) {
            using Choice = std::pair<const char*, int>;
            for (const auto& [name, value] : {Choice("bitrate", accept ? 64000 : 192000),
                                              Choice("sampleRate", 32000), Choice("channels", 1)}) {
                auto& box = Find<QComboBox>(*modal, name);
                box.setCurrentIndex(box.findData(value));
                EXPECT_NE(box.currentIndex(), -1) << name << " " << value;
            }
            accept ? static_cast<QDialog*>(modal)->accept()
                   : static_cast<QDialog*>(modal)->reject();
        });
        // Cancel keeps what was stored; the values are read again all the same.
        Config().EncoderValue55 = 0;
        Click(*page, "kEncoderConfigButtonId");
        EXPECT_EQ(Config().EncoderValue55, 64000);
        EXPECT_EQ(Config().EncoderValue56, 320001);
        EXPECT_EQ(Config().EncoderModule, "ovwmaenc.so");
    }
}

// A bind address of another machine shows as any address; the certificate and key are
// chosen or typed; all reach the record on OK, except the override switch, written at once.
TEST_F(ConfigNetworkPage, AddressesCertificatesAndTheOverrideReachTheRecord) {
    Open();
    Config().BindAddress = "203.0.113.77";
    Config().TlsCertificate = "/etc/letsencrypt/live/radio/fullchain.pem";
    Config().Portforward = 0;
    Config().OverridePort = 0;
    auto page = Show<CConfigNetwork>();
    auto& list = Find<QComboBox>(*page, "kBindAddressListId");
    const std::vector<std::string> local = GetLocalAddresses();
    ASSERT_EQ(list.count(), static_cast<int>(local.size()) + 1);
    EXPECT_EQ(list.currentText(), "Any address");

    // Browse offers PEM files, starts beside the file named, and a choice fills the field.
    const std::string key = m_folder.File("privkey.pem");
    test::WriteFile(key, "-----BEGIN PRIVATE KEY-----\n");
    Type(*page, "kPrivateKeyEditId", QString::fromStdString(m_folder.File("old.pem")));
    QString openedIn;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        openedIn = dialog->directory().absolutePath();
        test::ChooseFile(modal, key);
    });
    Click(*page, "kPrivateKeyBrowseId");
    EXPECT_EQ(openedIn.toStdString() + "/", m_folder.Folder());
    EXPECT_EQ(Shown(*page, "kPrivateKeyEditId").toStdString(), key);
    Type(*page, "kCertificateEditId", "  certs/chain.pem ");

    // Cancelled, then accepted: the switch is written by the click, the address on OK only.
    for (const bool accept : {false, true}) {
        OnNextModal([&](QWidget* sheet) {
            EXPECT_NE(qobject_cast<CConfigNetAdvancedSheet*>(sheet), nullptr);
            Click(*sheet, accept ? "kUsePreexistingRadioId" : "kEditAddressRadioId");
            EXPECT_EQ(Config().Portforward, accept ? 0 : 1);
            EXPECT_EQ(Find<QLineEdit>(*sheet, "kPortEditId").isEnabled(), !accept);
            Type(*sheet, "kAddressEditId", "198.51.100.2");
            Type(*sheet, "kPortEditId", "9000");
            accept ? static_cast<QDialog*>(sheet)->accept()
                   : static_cast<QDialog*>(sheet)->reject();
        });
        Click(*page, "kOverrideButtonId");
        EXPECT_EQ(Config().Portforward, accept ? 0 : 1);
        EXPECT_EQ(Config().OverridePort, accept ? 9000 : 0);
    }
    EXPECT_EQ(Config().TlsPrivateKey, "") << "written before OK";

    page->OnOK();
    EXPECT_EQ(Config().BindAddress, "");
    EXPECT_EQ(Config().TlsCertificate, "certs/chain.pem");
    EXPECT_EQ(Config().TlsPrivateKey, key);
    if (!local.empty()) {
        Config().BindAddress = local.back();
        page->OnSetActive();
        EXPECT_EQ(list.currentText().toStdString(), local.back());
        page->OnOK();
        EXPECT_EQ(Config().BindAddress, local.back());
    }
}

// The configuration sheet as the Config command opens it. Every node of the tree has its own
// pair of images, grey then coloured, found by the node's translated name. What was typed is
// dropped when a page becomes active again; a number field out of range holds the sheet with a
// box naming the range; at their limits the fields pass and OK writes them, and only the pages
// that were shown write; the format is written by the click.
TEST_F(ConfigMainSheet, NumberFieldsHoldTheSheetAndOkWritesOnlyThePagesShown) {
    Open(22);
    Config().Format = kFormatOggVorbis;
    Config().Port = 8500;
    // A value the Station page would put right if it wrote.
    Config().Genre = 2000;
    CConfigMainSheet sheet(*m_context, res::LoadString(res::kStrConfigSheetCaption), nullptr, 0);
    sheet.show();
    std::set<int> images;
    for (QTreeWidgetItemIterator it(sheet.GetPageTree()); *it; ++it) {
        const int normal = (*it)->data(0, CXTreePropertySheet2::kImageRole).toInt();
        EXPECT_EQ((*it)->data(0, CXTreePropertySheet2::kSelectedImageRole).toInt(), normal + 1);
        EXPECT_TRUE(images.insert(normal).second) << (*it)->text(0).toStdString();
        EXPECT_LT(static_cast<size_t>(normal + 1), sheet.TreeImageList().size());
    }
    EXPECT_EQ(images.size(), static_cast<size_t>(sheet.GetPageCount()));

    // Server, Format and Network are pages 7, 8 and 9.
    RecordedBoxes boxes;
    for (const auto& [index, field] :
         {std::pair(7, "kMaxListenerEditId"), std::pair(9, "kPortEditId")}) {
        ASSERT_TRUE(sheet.SetActivePage(index));
        Type(*sheet.GetPage(index), field, "77");
        ASSERT_TRUE(sheet.SetActivePage(0));
        ASSERT_TRUE(sheet.SetActivePage(index));
        EXPECT_NE(Shown(*sheet.GetPage(index), field), "77") << field;
    }
    const std::string range = "Please enter an integer between 0 and ";
    // clang-format off
    const struct { int index; const char* field; const char* refused; const char* limit;
                   std::string message; } cases[] = {
        {7, "kMaxListenerEditId", "65536", "65535", range + "65535."},
        {7, "kMaxListenerEditId", "12a", "65535", "Please enter an unsigned integer."},
        {9, "kPortEditId", "65536", "65535", range + "65535."},
        {9, "kTimeoutEditId", "1001", "1000", range + "1000."},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.refused);
        ASSERT_TRUE(sheet.SetActivePage(c.index));
        Type(*sheet.GetPage(c.index), c.field, c.refused);
        boxes.requests.clear();
        sheet.accept();
        EXPECT_TRUE(sheet.isVisible());
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests.back().text, c.message);
        Type(*sheet.GetPage(c.index), c.field, c.limit);
    }
    EXPECT_EQ(Config().Port, 8500) << "written before OK";
    ASSERT_TRUE(sheet.SetActivePage(8));
    Click(*sheet.GetPage(8), "kMp3OrOggRadioId");
    EXPECT_EQ(Config().Format, kFormatMp3);
    sheet.accept();
    EXPECT_EQ(Config().MaxClient, 65535);
    EXPECT_EQ(Config().Port, 65535);
    EXPECT_EQ(Config().Timeout, 1000);
    EXPECT_EQ(Config().Genre, 2000);

    // Shown once, the Station page (after General and Language) writes its genre back on OK.
    CConfigMainSheet again(*m_context, res::LoadString(res::kStrConfigSheetCaption), nullptr, 2);
    again.show();
    again.accept();
    EXPECT_EQ(Config().Genre, 100);
}

}  // namespace
}  // namespace orvanta
