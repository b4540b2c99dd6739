// The user-interface texts: exact defaults, lookup keys, placeholders.
#include <gtest/gtest.h>

#include "support/Support.h"
#include "text/LocalizedStrings.h"

namespace {

// Written out independently of the code, with the characters that are easy
// to get wrong spelled as escapes.
const std::map<std::string, std::string> kExpected = {
    {"kSplashWindowTitle", "Verifica dei requisiti software ..."},
    {"kJavaProcess", "Download dell'installer di JAVA ({name})"},
    {"kMountDisk", "Montaggio disco ..."},
    {"kJavaInstall", "Installazione pacchetto. Questa operazione potrebbe richiedere del tempo. Attendere ..."},
    {"kCleaning", "Pulizia \xE2\x80\xA6"},
    {"kJavaInstallDone", "Installazione completata"},
    {"kJavaInstallError", "Errore durante l'installazione di JAVA"},
    {"kCheckingFiles", "Verifica files ..."},
    {"kDownloadComponents", "Download componenti programma ..."},
    {"kProgressFile", "Scaricamento {count} di {total} files"},
    {"kCheckFilesProgress", "da scricare n.{count} files per un totale di {size}"},
    {"kMoveFilesDone", "Files processati con successo"},
    {"kCheckFilesDone", "Verifica completata."},
    {"kProgressSize", "Download: {name} ({partial} di {total})"},
    {"kErrorMainProgNotFound", "Impossibile trovare il programma principale"},
    {"kButtonCancel", "Anulla"},
    {"kJavaInstalling", "Installazione di JAVA"},
    {"kJavaCheckerVersionLow",
     "La versione di Java richiesta \xC3\xA8 {min_version} o superiore. La tua versione \xC3\xA8: {installed_version}"},
    {"kJavaCheckerNotFound", "Java non trovato"},
    {"kJavaCheckerAskDownload", "Vuoi scaricare ora la versione necessaria?"},
    {"kJavaCheckerNotFound1", "Supporto di Java non trovato"},
    {"kJavaCheckerError", "Errore durante l'installazione  di Java"},
    {"kButtonLogin", "Login"},
    {"kButtonClose", "Chiudi"},
    {"kLoginWait", "Login in corso. Attendere ..."},
    {"kLoginUsernameError", "Il campo \"Nome Utente\" non pu\xC3\xB2 essere vuoto."},
    {"kLoginPasswordError", "Il campo \"Password\" non pu\xC3\xB2 essere vuoto."},
    {"kLoginValidationError", "Errore di autenticazione dei dati."},
    {"kLoginServerError", "Connessione con il server non riuscita."},
    {"kLoginAuthError", "Credenziali non valide"},
    {"kErrorMkdir", "Impossibile creare il percorso: {path}"},
    {"kButtonStop", "Interrompi"},
    {"kUpdaterDownloadError", "Errore durante il download del file {name}"},
    {"kUpdate", "Aggiornamento"},
    {"kInstall", "Installazione"},
    {"kErrorSaveFile", "Errore durante il salvataggio del file: {name}"},
    {"kCountFiles", "{count} di {total}"},
    {"kCountFilesWorking", "Elaborati n.{count} di {total}"},
    {"kUnzipping", "Estrazione del file {name}"},
    {"kErrorProcessingFile", "Errore durante l'elaborazione del file {name}"},
    {"kProcessFile", "Elaborazione (installazione/aggiornamento) file {name}"},
    {"kProgressSizeSimple", "{partial} di {total}"},
    {"kConnectionError",
     "Non \xC3\xA8 possibile stabilire la connessione con internet.\n\nVerifica lo stato della tua rete e rilancia "
     "l\xE2\x80\x99installazione."},
    {"kTotalProgressInfo",
     "Tempo trascorso: {elapsed}, Tempo stimato di completamento operazione {estimated_total_time}, Tempo stimato "
     "rimanente: {estimated_remain_time}\n      "},
    {"kUpdaterNewUpdateQuestion", "Vuoi aggiornare ora ?"},
    {"kUpdaterNewUpdateTitle", "Nuovo aggiornamento disponibile"},
};

class Strings : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::LauncherFolder folder{tmp.path()};
  std::unique_ptr<app::App> app = test::makeApp(folder);
};

TEST_F(Strings, EveryDefaultIsExact) {
  ASSERT_EQ(LocalizedStrings::all().size(), 46u);
  ASSERT_EQ(kExpected.size(), 46u);
  for (const auto& e : LocalizedStrings::all()) {
    SCOPED_TRACE(e.name);
    auto want = kExpected.find(e.name);
    ASSERT_NE(want, kExpected.end());
    EXPECT_EQ(e.lookup(""), want->second);
    EXPECT_EQ(e.lookup("it"), want->second);
  }
}

TEST_F(Strings, TranslationIsFoundUnderTheConstantsKey) {
  test::writeFile(tmp.path() / "SorvelStart.app/Contents/Resources/en.lproj/Localizable.strings",
                  "LocalizedStrings.kButtonStop\tStop\n"
                  "LocalizedStrings.kErrorMkdir\tCannot create the path: {path}\n"
                  "LocalizedStrings.kconnectionerror\twrong letter case\n");
  EXPECT_EQ(LocalizedStrings::kButtonStop("en"), "Stop");
  EXPECT_EQ(fillPlaceholder(LocalizedStrings::kErrorMkdir("en"), "{path}", "/x"), "Cannot create the path: /x");
  EXPECT_EQ(LocalizedStrings::kConnectionError("en"), kExpected.at("kConnectionError"));
  EXPECT_EQ(LocalizedStrings::kButtonStop("it"), "Interrompi");
}

TEST(Placeholders, OnlyTheFirstOccurrenceIsReplacedAndValuesAreInsertedAsTheyAre) {
  EXPECT_EQ(fillPlaceholder("Impossibile creare il percorso: {path}", "{path}", "/Apps/x"),
            "Impossibile creare il percorso: /Apps/x");
  EXPECT_EQ(fillPlaceholder("{count} di {count}", "{count}", "{count}1"), "{count}1 di {count}");
  EXPECT_EQ(fillPlaceholder("{name}", "{total}", "3"), "{name}");
  EXPECT_EQ(fillPlaceholder("Impossibile creare il percorso: {path}", "{path}", ""),
            "Impossibile creare il percorso: ");
}

}  // namespace
