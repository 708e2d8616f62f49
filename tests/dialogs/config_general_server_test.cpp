// The General, Format, Server and Network pages driven for real (offscreen): built alone and
// given the calls the sheet makes, and together in a tree sheet for OK and Cancel.
#include "app_ui/ui_test_support.h"
#include "config/program_settings.h"
#include "dialogs/config_general.h"
#include "dialogs/config_network.h"
#include "dialogs/config_server.h"
#include "dialogs/config_server_type.h"
#include "support/system.h"
#include "ui/tree_property_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::OnNextModal;
using test::RecordedBoxes;

// A program folder and the console's objects over it. The recording service module describes
// itself with `formatMask`; `encoders` are copies of the recording plug-in under those names.
class PageTest : public ::testing::Test {
protected:
    void Open(uint32_t formatMask = 18, const std::vector<std::string>& encoders = {}) {
        setenv("ORV_FIXTURE_FORMAT_MASK", std::to_string(formatMask).c_str(), 1);
        for (const std::string& name : encoders) {
            std::filesystem::copy_file(std::string(ORV_FIXTURE_DIR) + "/fixture_plugin.so",
                                       m_folder.File(name));
        }
        m_context = std::make_unique<CServerContext>(m_folder.Folder());
        m_context->InitInstance();
        unsetenv("ORV_FIXTURE_FORMAT_MASK");
    }

    // A page as the sheet shows it the first time.
    template <class Page>
    std::unique_ptr<Page> Show() {
        auto page = std::make_unique<Page>(*m_context);
        page->OnInitDialog();
        page->OnSetActive();
        return page;
    }

    template <class Widget>
    static Widget& Find(QWidget& page, const char* name) {
        auto* widget = page.findChild<Widget*>(name);
        if (widget == nullptr) {
            ADD_FAILURE() << "no " << name;
            throw std::runtime_error(name);
        }
        return *widget;
    }

    static void Type(QWidget& page, const char* name, const QString& text) {
        Find<QLineEdit>(page, name).setText(text);
    }
    static QString Shown(QWidget& page, const char* name) {
        return Find<QLineEdit>(page, name).text();
    }

    StationConfig& Config() { return m_context->config; }

    test::ProgramFolder m_folder;
    std::unique_ptr<CServerContext> m_context;
};

using ConfigGeneralPage = PageTest;

// Types the path into the file dialog's name field, as a user would, and confirms it.
void ChooseFile(QFileDialog& dialog, const std::string& path) {
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path));
    static_cast<QDialog&>(dialog).accept();
}

using ConfigServerTypePage = PageTest;
using ConfigServerPage = PageTest;
using ConfigNetworkPage = PageTest;
using ConfigGeneralServerSheet = PageTest;

TEST_F(ConfigGeneralPage, KeepsItsEditsOnActivationAndOkWritesGreyedLogFieldsUnchanged) {
    Open();
    Config().CreateLog = 1;
    Config().ConfigFile = "/srv/radio/station.ini";
    Config().LogDir = "/srv/radio/log";
    Config().LogFile = "radio.log";
    Config().ContentDir = "/srv/radio/www/";
    Config().IndexPage = "index.html";
    auto page = Show<CConfigGeneral>();
    EXPECT_EQ(Shown(*page, "kConfigFileEditId"), "/srv/radio/station.ini");
    EXPECT_TRUE(Find<QLineEdit>(*page, "kConfigFileEditId").isReadOnly());
    EXPECT_TRUE(Find<QLineEdit>(*page, "kLogDirEditId").isEnabled());

    // Clearing the switch greys the whole log group but keeps its texts.
    Find<QCheckBox>(*page, "kEnableLogCheckId").click();
    EXPECT_FALSE(Find<QGroupBox>(*page, "kLogGroupId").isEnabled());
    for (const char* name : {"kLogDirLabelId", "kLogFileLabelId"}) {
        EXPECT_FALSE(Find<QLabel>(*page, name).isEnabled()) << name;
    }
    for (const char* name : {"kLogDirEditId", "kLogFileEditId"}) {
        EXPECT_FALSE(Find<QLineEdit>(*page, name).isEnabled()) << name;
    }
    EXPECT_EQ(Shown(*page, "kLogDirEditId"), "/srv/radio/log");
    EXPECT_TRUE(Find<QCheckBox>(*page, "kEnableLogCheckId").isEnabled());

    // The page does not fill itself again when it becomes active.
    Type(*page, "kIndexPageEditId", "start.html");
    Config().LogFile = "changed-elsewhere.log";
    page->OnSetActive();
    EXPECT_EQ(Shown(*page, "kIndexPageEditId"), "start.html");
    EXPECT_FALSE(Find<QCheckBox>(*page, "kEnableLogCheckId").isChecked());

    page->OnOK();
    EXPECT_EQ(Config().CreateLog, 0);
    EXPECT_EQ(Config().IndexPage, "start.html");
    EXPECT_EQ(Config().LogDir, "/srv/radio/log");
    EXPECT_EQ(Config().LogFile, "radio.log");
    EXPECT_EQ(Config().ConfigFile, "/srv/radio/station.ini");
    EXPECT_EQ(Config().ContentDir, "/srv/radio/www/");
}

TEST_F(ConfigGeneralPage, LoadAndSaveUseTheFileDialogAndRememberTheirFolders) {
    Open();
    std::filesystem::create_directory(m_folder.File("stations"));
    const std::string loaded = m_folder.File("stations") + "/night.ini";
    test::WriteFile(loaded,
                    "[Paths]\nConfigFile=/srv/night.ini\nLogDir=" + m_folder.File("nightlog") +
                        "\nLogFile=night.log\nIndexPage=night.html\n[Broadcast]\n"
                        "CreateLog=false\n");
    auto page = Show<CConfigGeneral>();

    // Cancelling the dialog changes nothing and remembers nothing.
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    Find<QPushButton>(*page, "kLoadButtonId").click();
    EXPECT_EQ(GetProfileString(kSectionFolders, kEntryLastOpen), "");

    QStringList filters;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        ChooseFile(*dialog, loaded);
    });
    Find<QPushButton>(*page, "kLoadButtonId").click();
    EXPECT_EQ(filters, QStringList({"ini files (*.ini)", "All files (*.*)"}));
    EXPECT_EQ(GetProfileString(kSectionFolders, kEntryLastOpen), m_folder.File("stations") + "/");
    // The page shows what was loaded at once.
    EXPECT_EQ(Shown(*page, "kConfigFileEditId"), "/srv/night.ini");
    EXPECT_EQ(Shown(*page, "kIndexPageEditId"), "night.html");
    EXPECT_FALSE(Find<QCheckBox>(*page, "kEnableLogCheckId").isChecked());
    EXPECT_FALSE(Find<QLineEdit>(*page, "kLogFileEditId").isEnabled());

    // Save writes the record, not what is typed on the page and not yet confirmed; the next
    // save dialog opens in the folder remembered for saving.
    Type(*page, "kIndexPageEditId", "typed.html");
    const std::string saved = m_folder.File("saved-without-extension");
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        ChooseFile(*dialog, saved);
    });
    Find<QPushButton>(*page, "kSaveButtonId").click();
    const std::string text = test::ReadFile(saved);
    EXPECT_NE(text.find("night.html"), std::string::npos) << text;
    EXPECT_EQ(text.find("typed.html"), std::string::npos) << text;
    EXPECT_EQ(GetProfileString(kSectionFolders, kEntryLastSave), m_folder.Folder());

    QString openedIn;
    OnNextModal([&](QWidget* modal) {
        openedIn = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
        qobject_cast<QDialog*>(modal)->reject();
    });
    Find<QPushButton>(*page, "kSaveButtonId").click();
    EXPECT_EQ(openedIn.toStdString() + "/", m_folder.Folder());
}

TEST_F(ConfigServerTypePage, RadioButtonsFollowTheModulesAndTheFormatIsTakenWhenClicked) {
    struct Case {
        uint32_t mask;
        bool mp3OrOgg;
        bool wma;
    };
    for (const Case& c : {Case{18, true, false}, Case{2, false, false}, Case{4, false, true},
                          Case{22, true, true}}) {
        SCOPED_TRACE(c.mask);
        test::ProgramFolder folder;
        setenv("ORV_FIXTURE_FORMAT_MASK", std::to_string(c.mask).c_str(), 1);
        CServerContext context(folder.Folder());
        context.InitInstance();
        unsetenv("ORV_FIXTURE_FORMAT_MASK");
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
        EXPECT_EQ(mp3OrOgg.text(), "MP3 or Ogg Vorbis ");
        EXPECT_FALSE(Find<QComboBox>(page, "kEncoderListId").isEnabled());
        EXPECT_FALSE(Find<QPushButton>(page, "kEncoderConfigButtonId").isEnabled());
        page.OnOK();
        EXPECT_EQ(context.config.Format, kFormatOggVorbis);

        if (c.wma && c.mp3OrOgg) {
            wma.click();
            EXPECT_EQ(context.config.Format, kFormatWma);
            EXPECT_TRUE(Find<QComboBox>(page, "kEncoderListId").isEnabled());
            EXPECT_TRUE(Find<QPushButton>(page, "kEncoderConfigButtonId").isEnabled());
            mp3OrOgg.click();
            EXPECT_EQ(context.config.Format, kFormatMp3);
            EXPECT_FALSE(Find<QPushButton>(page, "kEncoderConfigButtonId").isEnabled());
        }
    }
}

TEST_F(ConfigServerTypePage, EncoderListKeepsTheChoiceInTheRegistryAndConfigTakesTheValues) {
    // Only fixture_plugin.so can be loaded by its bare name (it sits beside the test program);
    // the other copy lists but does not load.
    Open(22, {"fixture_plugin.so", "another_encoder.so"});
    Config().Format = kFormatWma;

    // A remembered encoder that has gone falls back to the first one listed.
    WriteProfileString(kSectionEncoder, kEntryWma, "gone.so");
    {
        auto page = Show<CConfigServerType>();
        auto& list = Find<QComboBox>(*page, "kEncoderListId");
        ASSERT_EQ(list.count(), 2);
        EXPECT_EQ(list.currentIndex(), 0);
        EXPECT_EQ(list.itemText(0), "Fixture encoder");
        ASSERT_NE(page->SelectedEncoder(), nullptr);
        EXPECT_EQ(page->SelectedEncoder()->active, 1);
    }

    WriteProfileString(kSectionEncoder, kEntryWma, "fixture_plugin.so");
    auto page = Show<CConfigServerType>();
    auto& list = Find<QComboBox>(*page, "kEncoderListId");
    EXPECT_TRUE(list.isEnabled());
    const PluginDescriptor* chosen = page->SelectedEncoder();
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->fileName, "fixture_plugin.so");
    // Only the chosen encoder is active in the catalogue.
    PluginDescriptor* record = nullptr;
    int active = 0;
    for (int i = m_context->plugins.FindNext(-1, 110, 4, 8, 1, 4, &record, false); i != -1;
         i = m_context->plugins.FindNext(i, 110, 4, 8, 1, 4, &record, false)) {
        active += record->active;
    }
    EXPECT_EQ(active, 1);

    Find<QPushButton>(*page, "kEncoderConfigButtonId").click();
    EXPECT_EQ(Config().EncoderValue55, 55000);
    EXPECT_EQ(Config().EncoderValue56, 56000);
    EXPECT_EQ(Config().EncoderModule, "fixture_plugin.so");
    const std::string log = test::ReadFile(m_folder.File("module.log"));
    EXPECT_NE(log.find("plugin OPluginCreate Software\\KELVO\\OVServer\\Plugins\n"
                       "plugin Configure null\nplugin GetValue 55\nplugin GetValue 56\n"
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
        Find<QPushButton>(owned, "kEncoderConfigButtonId").click();
        EXPECT_NE(test::ReadFile(m_folder.File("module.log")).find("plugin Configure window"),
                  std::string::npos);
    }

    // Picking the other encoder is remembered at once; it does not load, so its Config button
    // changes nothing.
    QTest::keyClick(&list, list.currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(GetProfileString(kSectionEncoder, kEntryWma), "another_encoder.so");
    Config().EncoderValue55 = 1;
    Find<QPushButton>(*page, "kEncoderConfigButtonId").click();
    EXPECT_EQ(Config().EncoderValue55, 1);
    EXPECT_EQ(Config().EncoderModule, "fixture_plugin.so");
}

// The real WMA encoder plug-in in the program folder: listed, its own dialog opened by Config,
// and what is chosen there reaches the record as values 55 and 56.
TEST_F(ConfigServerTypePage, TheWmaEncoderPlugInIsListedAndItsDialogSetsTheEncoderValues) {
    // A copy sits beside the test program too, where loading by bare name finds it.
    std::filesystem::copy_file(std::string(ORV_FIXTURE_DIR) + "/ovwmaenc.so",
                               m_folder.File("ovwmaenc.so"));
    Open(22);
    Config().Format = kFormatWma;
    auto page = Show<CConfigServerType>();
    auto& list = Find<QComboBox>(*page, "kEncoderListId");
    ASSERT_EQ(list.count(), 1);
    EXPECT_TRUE(list.itemText(0).startsWith("Orvanta WMA Encoder"));
    EXPECT_TRUE(Find<QPushButton>(*page, "kEncoderConfigButtonId").isEnabled());

    bool shown = false;
    OnNextModal([&shown](QWidget* modal) {
        shown = modal->objectName() == "CWmaSettingsDialog";
        auto choose = [modal](const char* name, int value) {
            auto* box = modal->findChild<QComboBox*>(name);
            ASSERT_NE(box, nullptr) << name;
            const int index = box->findData(value);
            ASSERT_NE(index, -1) << name << " " << value;
            box->setCurrentIndex(index);
        };
        choose("bitrate", 64000);
        choose("sampleRate", 32000);
        choose("channels", 1);
        static_cast<QDialog*>(modal)->accept();
    });
    Find<QPushButton>(*page, "kEncoderConfigButtonId").click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(Config().EncoderValue55, 64000);
    EXPECT_EQ(Config().EncoderValue56, 320001);
    EXPECT_EQ(Config().EncoderModule, "ovwmaenc.so");

    // Cancel keeps what was stored; the values are read again all the same.
    Config().EncoderValue55 = 0;
    OnNextModal([](QWidget* modal) {
        auto* box = modal->findChild<QComboBox*>("bitrate");
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(box->findData(192000));
        static_cast<QDialog*>(modal)->reject();
    });
    Find<QPushButton>(*page, "kEncoderConfigButtonId").click();
    EXPECT_EQ(Config().EncoderValue55, 64000);
}

// The Server page drops what was typed when it becomes active again; the number fields of the
// Server and Network pages hold their page with a box naming the range, and at their limits
// pass and are written on OK.
TEST_F(ConfigServerPage, ActivationDiscardsEditsAndNumberFieldsAreCheckedAtTheirLimits) {
    Open();
    Config().MaxClient = 32;
    Config().Password = "hackme";
    auto server = Show<CConfigServer>();
    auto network = Show<CConfigNetwork>();
    Type(*server, "kMaxListenerEditId", "77");
    Type(*server, "kPasswordEditId", "typed");
    server->OnSetActive();
    EXPECT_EQ(Shown(*server, "kMaxListenerEditId"), "32");
    EXPECT_EQ(Shown(*server, "kPasswordEditId"), "hackme");

    RecordedBoxes boxes;
    const std::string range = "Please enter an integer between 0 and ";
    const struct {
        CPropertyPage* page;
        const char* field;
        const char* refused;
        const char* limit;
        std::string message;
    } cases[] = {
        {server.get(), "kMaxListenerEditId", "65536", "65535", range + "65535."},
        {server.get(), "kMaxListenerEditId", "12a", "65535", "Please enter an unsigned integer."},
        {network.get(), "kPortEditId", "65536", "65535", range + "65535."},
        {network.get(), "kTimeoutEditId", "1001", "1000", range + "1000."},
    };
    for (const auto& c : cases) {
        Type(*c.page, c.field, c.refused);
        EXPECT_FALSE(c.page->OnKillActive()) << c.field << " " << c.refused;
        ASSERT_FALSE(boxes.requests.empty());
        EXPECT_EQ(boxes.requests.back().text, c.message);
        Type(*c.page, c.field, c.limit);
    }
    Type(*server, "kPasswordEditId", "s3cret");
    EXPECT_TRUE(server->OnKillActive());
    EXPECT_TRUE(network->OnKillActive());
    server->OnOK();
    network->OnOK();
    EXPECT_EQ(Config().MaxClient, 65535);
    EXPECT_EQ(Config().Password, "s3cret");
    EXPECT_EQ(Config().Port, 65535);
    EXPECT_EQ(Config().Timeout, 1000);
    EXPECT_EQ(boxes.requests.size(), std::size(cases));
}

TEST_F(ConfigNetworkPage, ABindAddressOfAnotherMachineShowsAsAnyAddressAndOkClearsIt) {
    Open();
    Config().Port = 8500;
    Config().BindAddress = "203.0.113.77";
    auto page = Show<CConfigNetwork>();
    auto& list = Find<QComboBox>(*page, "kBindAddressListId");
    const std::vector<std::string> local = GetLocalAddresses();
    ASSERT_EQ(list.count(), static_cast<int>(local.size()) + 1);
    EXPECT_EQ(list.itemText(0), "Any address");
    EXPECT_EQ(list.currentIndex(), 0);
    // What was typed and not confirmed goes when the page becomes active again.
    Type(*page, "kPortEditId", "9999");
    page->OnSetActive();
    EXPECT_EQ(Shown(*page, "kPortEditId"), "8500");
    page->OnOK();
    EXPECT_EQ(Config().BindAddress, "");

    if (!local.empty()) {
        Config().BindAddress = local.back();
        page->OnSetActive();
        EXPECT_EQ(list.currentText().toStdString(), local.back());
        page->OnOK();
        EXPECT_EQ(Config().BindAddress, local.back());
    }
}

TEST_F(ConfigNetworkPage, TheCertificateAndKeyAreChosenOrTypedAndOkWritesThem) {
    Open();
    Config().TlsCertificate = "/etc/letsencrypt/live/radio/fullchain.pem";
    auto page = Show<CConfigNetwork>();
    EXPECT_EQ(Shown(*page, "kCertificateEditId"), "/etc/letsencrypt/live/radio/fullchain.pem");
    EXPECT_EQ(Shown(*page, "kPrivateKeyEditId"), "");

    // Browse offers PEM files, starts beside the file named, and a choice fills the field.
    const std::string key = m_folder.File("privkey.pem");
    test::WriteFile(key, "-----BEGIN PRIVATE KEY-----\n");
    Type(*page, "kPrivateKeyEditId", QString::fromStdString(m_folder.File("old.pem")));
    QStringList filters;
    QString openedIn;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        openedIn = dialog->directory().absolutePath();
        ChooseFile(*dialog, key);
    });
    Find<QPushButton>(*page, "kPrivateKeyBrowseId").click();
    EXPECT_EQ(filters.value(0), "PEM files (*.pem *.crt *.key)");
    EXPECT_EQ(openedIn.toStdString() + "/", m_folder.Folder());
    EXPECT_EQ(Shown(*page, "kPrivateKeyEditId").toStdString(), key);
    EXPECT_EQ(Config().TlsPrivateKey, "") << "written before OK";

    // A cancelled dialog leaves the field as it was.
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    Find<QPushButton>(*page, "kCertificateBrowseId").click();
    EXPECT_EQ(Shown(*page, "kCertificateEditId"), "/etc/letsencrypt/live/radio/fullchain.pem");

    Type(*page, "kCertificateEditId", "  certs/chain.pem ");
    page->OnOK();
    EXPECT_EQ(Config().TlsCertificate, "certs/chain.pem");
    EXPECT_EQ(Config().TlsPrivateKey, key);
}

TEST_F(ConfigNetworkPage, TheOverrideSwitchIsWrittenAtOnceAndCancelKeepsIt) {
    Open();
    Config().Portforward = 0;
    Config().OverrideIP = "";
    Config().OverridePort = 0;
    auto page = Show<CConfigNetwork>();

    OnNextModal([&](QWidget* modal) {
        auto* sheet = qobject_cast<CConfigNetAdvancedSheet*>(modal);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowTitle(), "Config");
        auto& use = Find<QRadioButton>(*sheet, "kUsePreexistingRadioId");
        auto& edit = Find<QRadioButton>(*sheet, "kEditAddressRadioId");
        EXPECT_FALSE(use.isChecked());
        EXPECT_FALSE(edit.isChecked());
        EXPECT_FALSE(Find<QLineEdit>(*sheet, "kAddressEditId").isEnabled());
        EXPECT_FALSE(Find<QLineEdit>(*sheet, "kPortEditId").isEnabled());
        edit.click();
        EXPECT_EQ(Config().Portforward, 1);
        EXPECT_TRUE(Find<QLineEdit>(*sheet, "kAddressEditId").isEnabled());
        Type(*sheet, "kAddressEditId", "198.51.100.2");
        Type(*sheet, "kPortEditId", "9000");
        sheet->reject();
    });
    Find<QPushButton>(*page, "kOverrideButtonId").click();
    EXPECT_EQ(Config().Portforward, 1);
    EXPECT_EQ(Config().OverrideIP, "");
    EXPECT_EQ(Config().OverridePort, 0);

    OnNextModal([&](QWidget* modal) {
        auto* sheet = qobject_cast<CConfigNetAdvancedSheet*>(modal);
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(Find<QRadioButton>(*sheet, "kEditAddressRadioId").isChecked());
        Type(*sheet, "kAddressEditId", "198.51.100.2");
        Type(*sheet, "kPortEditId", "9000");
        Find<QRadioButton>(*sheet, "kUsePreexistingRadioId").click();
        EXPECT_EQ(Config().Portforward, 0);
        EXPECT_FALSE(Find<QLineEdit>(*sheet, "kPortEditId").isEnabled());
        sheet->accept();
    });
    Find<QPushButton>(*page, "kOverrideButtonId").click();
    EXPECT_EQ(Config().Portforward, 0);
    EXPECT_EQ(Config().OverrideIP, "198.51.100.2");
    EXPECT_EQ(Config().OverridePort, 9000);
}

TEST_F(ConfigGeneralServerSheet, OkIsRefusedOnAPageOutOfRangeAndCancelKeepsTheNewFormat) {
    Open(22);
    Config().Format = kFormatOggVorbis;
    Config().Port = 8500;
    CXTreePropertySheet2 sheet("Config");
    sheet.AddPage(std::make_unique<CConfigGeneral>(*m_context));
    sheet.AddPage(std::make_unique<CConfigServer>(*m_context));
    auto& format = sheet.AddPage(std::make_unique<CConfigServerType>(*m_context));
    auto& network = sheet.AddPage(std::make_unique<CConfigNetwork>(*m_context));
    sheet.show();
    RecordedBoxes boxes;

    ASSERT_TRUE(sheet.SetActivePage(3));
    Type(network, "kPortEditId", "65536");
    sheet.accept();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.requests.size(), 1u);
    // Nor may the user leave the page for another.
    EXPECT_FALSE(sheet.SetActivePage(0));
    EXPECT_EQ(sheet.GetActiveIndex(), 3);
    EXPECT_EQ(Config().Port, 8500);

    Type(network, "kPortEditId", "8600");
    ASSERT_TRUE(sheet.SetActivePage(2));
    Find<QRadioButton>(format, "kMp3OrOggRadioId").click();
    sheet.reject();
    EXPECT_EQ(Config().Format, kFormatMp3);
    EXPECT_EQ(Config().Port, 8500);
}

}  // namespace
}  // namespace orvanta
