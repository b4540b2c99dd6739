// The user-interface texts: exact defaults, lookup keys, placeholders.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/Support.h"
#include "text/LocalizedStrings.h"

namespace {

// Written out independently of the code, with the characters that are easy
// to get wrong spelled as escapes: each constant, its lookup key and its
// default.
struct Text {
  std::string (*constant)(const std::string&);
  const char* key;
  const char* italian;
};

const std::vector<Text> kTexts = {
    {LocalizedStrings::kSplashWindowTitle, "LocalizedStrings.kSplashWindowTitle",
     "Verifica dei requisiti software ..."},
    {LocalizedStrings::kJavaProcess, "LocalizedStrings.kJavaProcess",
     "Download dell'installer di JAVA ({name})"},
    {LocalizedStrings::kMountDisk, "LocalizedStrings.kMountDisk",
     "Montaggio disco ..."},
    {LocalizedStrings::kJavaInstall, "LocalizedStrings.kJavaInstall",
     "Installazione pacchetto. Questa operazione potrebbe richiedere del tempo. Attendere ..."},
    {LocalizedStrings::kCleaning, "LocalizedStrings.kCleaning",
     "Pulizia \xE2\x80\xA6"},
    {LocalizedStrings::kJavaInstallDone, "LocalizedStrings.kJavaInstallDone",
     "Installazione completata"},
    {LocalizedStrings::kJavaInstallError, "LocalizedStrings.kJavaInstallError",
     "Errore durante l'installazione di JAVA"},
    {LocalizedStrings::kCheckingFiles, "LocalizedStrings.kCheckingFiles",
     "Verifica files ..."},
    {LocalizedStrings::kDownloadComponents, "LocalizedStrings.kDownloadComponents",
     "Download componenti programma ..."},
    {LocalizedStrings::kProgressFile, "LocalizedStrings.kProgressFile",
     "Scaricamento {count} di {total} files"},
    {LocalizedStrings::kCheckFilesProgress, "LocalizedStrings.kCheckFilesProgress",
     "da scricare n.{count} files per un totale di {size}"},
    {LocalizedStrings::kMoveFilesDone, "LocalizedStrings.kMoveFilesDone",
     "Files processati con successo"},
    {LocalizedStrings::kCheckFilesDone, "LocalizedStrings.kCheckFilesDone",
     "Verifica completata."},
    {LocalizedStrings::kProgressSize, "LocalizedStrings.kProgressSize",
     "Download: {name} ({partial} di {total})"},
    {LocalizedStrings::kErrorMainProgNotFound, "LocalizedStrings.kErrorMainProgNotFound",
     "Impossibile trovare il programma principale"},
    {LocalizedStrings::kErrorTranslocated, "LocalizedStrings.kErrorTranslocated",
     "macOS ha avviato il programma da una copia temporanea in sola lettura, dove non \xC3\xA8 possibile installare "
     "nulla.\n\nCon il Finder sposta {name} nella cartella in cui vuoi installare il programma, poi avvialo di nuovo."},
    {LocalizedStrings::kButtonCancel, "LocalizedStrings.kButtonCancel",
     "Anulla"},
    {LocalizedStrings::kJavaInstalling, "LocalizedStrings.kJavaInstalling",
     "Installazione di JAVA"},
    {LocalizedStrings::kJavaCheckerVersionLow, "LocalizedStrings.kJavaCheckerVersionLow",
     "La versione di Java richiesta \xC3\xA8 {min_version} o superiore. La tua versione \xC3\xA8: {installed_version}"},
    {LocalizedStrings::kJavaCheckerNotFound, "LocalizedStrings.kJavaCheckerNotFound",
     "Java non trovato"},
    {LocalizedStrings::kJavaCheckerAskDownload, "LocalizedStrings.kJavaCheckerAskDownload",
     "Vuoi scaricare ora la versione necessaria?"},
    {LocalizedStrings::kJavaCheckerNotFound1, "LocalizedStrings.kJavaCheckerNotFound1",
     "Supporto di Java non trovato"},
    {LocalizedStrings::kJavaCheckerError, "LocalizedStrings.kJavaCheckerError",
     "Errore durante l'installazione  di Java"},
    {LocalizedStrings::kButtonLogin, "LocalizedStrings.kButtonLogin",
     "Login"},
    {LocalizedStrings::kButtonClose, "LocalizedStrings.kButtonClose",
     "Chiudi"},
    {LocalizedStrings::kLoginWait, "LocalizedStrings.kLoginWait",
     "Login in corso. Attendere ..."},
    {LocalizedStrings::kLoginUsernameError, "LocalizedStrings.kLoginUsernameError",
     "Il campo \"Nome Utente\" non pu\xC3\xB2 essere vuoto."},
    {LocalizedStrings::kLoginPasswordError, "LocalizedStrings.kLoginPasswordError",
     "Il campo \"Password\" non pu\xC3\xB2 essere vuoto."},
    {LocalizedStrings::kLoginValidationError, "LocalizedStrings.kLoginValidationError",
     "Errore di autenticazione dei dati."},
    {LocalizedStrings::kLoginServerError, "LocalizedStrings.kLoginServerError",
     "Connessione con il server non riuscita."},
    {LocalizedStrings::kLoginAuthError, "LocalizedStrings.kLoginAuthError",
     "Credenziali non valide"},
    {LocalizedStrings::kErrorMkdir, "LocalizedStrings.kErrorMkdir",
     "Impossibile creare il percorso: {path}"},
    {LocalizedStrings::kButtonStop, "LocalizedStrings.kButtonStop",
     "Interrompi"},
    {LocalizedStrings::kUpdaterDownloadError, "LocalizedStrings.kUpdaterDownloadError",
     "Errore durante il download del file {name}"},
    {LocalizedStrings::kUpdate, "LocalizedStrings.kUpdate",
     "Aggiornamento"},
    {LocalizedStrings::kInstall, "LocalizedStrings.kInstall",
     "Installazione"},
    {LocalizedStrings::kErrorSaveFile, "LocalizedStrings.kErrorSaveFile",
     "Errore durante il salvataggio del file: {name}"},
    {LocalizedStrings::kCountFiles, "LocalizedStrings.kCountFiles",
     "{count} di {total}"},
    {LocalizedStrings::kCountFilesWorking, "LocalizedStrings.kCountFilesWorking",
     "Elaborati n.{count} di {total}"},
    {LocalizedStrings::kUnzipping, "LocalizedStrings.kUnzipping",
     "Estrazione del file {name}"},
    {LocalizedStrings::kErrorProcessingFile, "LocalizedStrings.kErrorProcessingFile",
     "Errore durante l'elaborazione del file {name}"},
    {LocalizedStrings::kProcessFile, "LocalizedStrings.kProcessFile",
     "Elaborazione (installazione/aggiornamento) file {name}"},
    {LocalizedStrings::kProgressSizeSimple, "LocalizedStrings.kProgressSizeSimple",
     "{partial} di {total}"},
    {LocalizedStrings::kConnectionError, "LocalizedStrings.kConnectionError",
     "Non \xC3\xA8 possibile stabilire la connessione con internet.\n\nVerifica lo stato della tua rete e rilancia "
     "l\xE2\x80\x99installazione."},
    {LocalizedStrings::kTotalProgressInfo, "LocalizedStrings.kTotalProgressInfo",
     "Tempo trascorso: {elapsed}, Tempo stimato di completamento operazione {estimated_total_time}, Tempo stimato "
     "rimanente: {estimated_remain_time}\n      "},
    {LocalizedStrings::kUpdaterNewUpdateQuestion, "LocalizedStrings.kUpdaterNewUpdateQuestion",
     "Vuoi aggiornare ora ?"},
    {LocalizedStrings::kUpdaterNewUpdateTitle, "LocalizedStrings.kUpdaterNewUpdateTitle",
     "Nuovo aggiornamento disponibile"},
};

class Strings : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::LauncherFolder folder{tmp.path()};
  std::unique_ptr<app::App> app = test::makeApp(folder);
};

TEST_F(Strings, EveryDefaultIsExact) {
  ASSERT_EQ(kTexts.size(), 47u);
  ASSERT_EQ(LocalizedStrings::all().size(), kTexts.size());
  for (const auto& e : LocalizedStrings::all()) {
    EXPECT_TRUE(std::any_of(kTexts.begin(), kTexts.end(), [&](const Text& t) { return t.constant == e.lookup; }))
        << e.name;
  }
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.key);
    EXPECT_EQ(t.constant(""), t.italian);
    EXPECT_EQ(t.constant("it"), t.italian);
  }
}

TEST_F(Strings, TranslationIsFoundUnderTheConstantsKey) {
  const test::fs::path resources = tmp.path() / "SorvelStart.app/Contents/Resources";
  std::string english;
  for (const Text& t : kTexts) english += std::string(t.key) + "\t" + t.key + " in English\n";
  test::writeFile(resources / "en.lproj/Localizable.strings", english);
  test::writeFile(resources / "fr.lproj/Localizable.strings",
                  "LocalizedStrings.kErrorMkdir\tImpossible de cr\xC3\xA9" "er le chemin : {path}\n"
                  "LocalizedStrings.kconnectionerror\twrong letter case\n");
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.key);
    EXPECT_EQ(t.constant("en"), std::string(t.key) + " in English");
    EXPECT_EQ(t.constant("it"), t.italian);
  }
  EXPECT_EQ(fillPlaceholder(LocalizedStrings::kErrorMkdir("fr"), "{path}", "/x"),
            "Impossible de cr\xC3\xA9" "er le chemin : /x");
  EXPECT_EQ(LocalizedStrings::kConnectionError("fr"), LocalizedStrings::kConnectionError("it"));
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
