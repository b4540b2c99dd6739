#include "text/LocalizedStrings.h"

#include <algorithm>

#include "platform/Localized.h"

namespace LocalizedStrings {

std::string kSplashWindowTitle(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kSplashWindowTitle", "Verifica dei requisiti software ...", language);
}

std::string kJavaProcess(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaProcess", "Download dell'installer di JAVA ({name})", language);
}

std::string kMountDisk(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kMountDisk", "Montaggio disco ...", language);
}

std::string kJavaInstall(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaInstall", "Installazione pacchetto. Questa operazione potrebbe richiedere del tempo. Attendere ...", language);
}

std::string kCleaning(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kCleaning", "Pulizia …", language);
}

std::string kJavaInstallDone(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaInstallDone", "Installazione completata", language);
}

std::string kJavaInstallError(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaInstallError", "Errore durante l'installazione di JAVA", language);
}

std::string kCheckingFiles(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kCheckingFiles", "Verifica files ...", language);
}

std::string kDownloadComponents(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kDownloadComponents", "Download componenti programma ...", language);
}

std::string kProgressFile(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kProgressFile", "Scaricamento {count} di {total} files", language);
}

std::string kCheckFilesProgress(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kCheckFilesProgress", "da scricare n.{count} files per un totale di {size}", language);
}

std::string kMoveFilesDone(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kMoveFilesDone", "Files processati con successo", language);
}

std::string kCheckFilesDone(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kCheckFilesDone", "Verifica completata.", language);
}

std::string kProgressSize(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kProgressSize", "Download: {name} ({partial} di {total})", language);
}

std::string kErrorMainProgNotFound(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kErrorMainProgNotFound", "Impossibile trovare il programma principale", language);
}

std::string kErrorTranslocated(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kErrorTranslocated", "macOS ha avviato il programma da una copia temporanea in sola lettura, dove non è possibile installare nulla.\n\nCon il Finder sposta {name} nella cartella in cui vuoi installare il programma, poi avvialo di nuovo.", language);
}

std::string kButtonCancel(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kButtonCancel", "Anulla", language);
}

std::string kJavaInstalling(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaInstalling", "Installazione di JAVA", language);
}

std::string kJavaCheckerVersionLow(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaCheckerVersionLow", "La versione di Java richiesta è {min_version} o superiore. La tua versione è: {installed_version}", language);
}

std::string kJavaCheckerNotFound(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaCheckerNotFound", "Java non trovato", language);
}

std::string kJavaCheckerAskDownload(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaCheckerAskDownload", "Vuoi scaricare ora la versione necessaria?", language);
}

std::string kJavaCheckerNotFound1(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaCheckerNotFound1", "Supporto di Java non trovato", language);
}

std::string kJavaCheckerError(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kJavaCheckerError", "Errore durante l'installazione  di Java", language);
}

std::string kButtonLogin(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kButtonLogin", "Login", language);
}

std::string kButtonClose(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kButtonClose", "Chiudi", language);
}

std::string kLoginWait(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kLoginWait", "Login in corso. Attendere ...", language);
}

std::string kLoginUsernameError(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kLoginUsernameError", "Il campo \"Nome Utente\" non può essere vuoto.", language);
}

std::string kLoginPasswordError(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kLoginPasswordError", "Il campo \"Password\" non può essere vuoto.", language);
}

std::string kLoginValidationError(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kLoginValidationError", "Errore di autenticazione dei dati.", language);
}

std::string kLoginServerError(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kLoginServerError", "Connessione con il server non riuscita.", language);
}

std::string kLoginAuthError(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kLoginAuthError", "Credenziali non valide", language);
}

std::string kErrorMkdir(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kErrorMkdir", "Impossibile creare il percorso: {path}", language);
}

std::string kButtonStop(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kButtonStop", "Interrompi", language);
}

std::string kUpdaterDownloadError(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kUpdaterDownloadError", "Errore durante il download del file {name}", language);
}

std::string kUpdate(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kUpdate", "Aggiornamento", language);
}

std::string kInstall(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kInstall", "Installazione", language);
}

std::string kErrorSaveFile(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kErrorSaveFile", "Errore durante il salvataggio del file: {name}", language);
}

std::string kCountFiles(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kCountFiles", "{count} di {total}", language);
}

std::string kCountFilesWorking(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kCountFilesWorking", "Elaborati n.{count} di {total}", language);
}

std::string kUnzipping(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kUnzipping", "Estrazione del file {name}", language);
}

std::string kErrorProcessingFile(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kErrorProcessingFile", "Errore durante l'elaborazione del file {name}", language);
}

std::string kProcessFile(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kProcessFile", "Elaborazione (installazione/aggiornamento) file {name}", language);
}

std::string kProgressSizeSimple(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kProgressSizeSimple", "{partial} di {total}", language);
}

std::string kConnectionError(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kConnectionError", "Non è possibile stabilire la connessione con internet.\n\nVerifica lo stato della tua rete e rilancia l’installazione.", language);
}

std::string kTotalProgressInfo(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kTotalProgressInfo", "Tempo trascorso: {elapsed}, Tempo stimato di completamento operazione {estimated_total_time}, Tempo stimato rimanente: {estimated_remain_time}\n      ", language);
}

std::string kUpdaterNewUpdateQuestion(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kUpdaterNewUpdateQuestion", "Vuoi aggiornare ora ?", language);
}

std::string kUpdaterNewUpdateTitle(const std::string& language) {
  return plat::localizedString("LocalizedStrings.kUpdaterNewUpdateTitle", "Nuovo aggiornamento disponibile", language);
}

const std::vector<Entry>& all() {
  static const std::vector<Entry> entries = {
      {"kSplashWindowTitle", "Verifica dei requisiti software ...", &kSplashWindowTitle},
      {"kJavaProcess", "Download dell'installer di JAVA ({name})", &kJavaProcess},
      {"kMountDisk", "Montaggio disco ...", &kMountDisk},
      {"kJavaInstall", "Installazione pacchetto. Questa operazione potrebbe richiedere del tempo. Attendere ...", &kJavaInstall},
      {"kCleaning", "Pulizia …", &kCleaning},
      {"kJavaInstallDone", "Installazione completata", &kJavaInstallDone},
      {"kJavaInstallError", "Errore durante l'installazione di JAVA", &kJavaInstallError},
      {"kCheckingFiles", "Verifica files ...", &kCheckingFiles},
      {"kDownloadComponents", "Download componenti programma ...", &kDownloadComponents},
      {"kProgressFile", "Scaricamento {count} di {total} files", &kProgressFile},
      {"kCheckFilesProgress", "da scricare n.{count} files per un totale di {size}", &kCheckFilesProgress},
      {"kMoveFilesDone", "Files processati con successo", &kMoveFilesDone},
      {"kCheckFilesDone", "Verifica completata.", &kCheckFilesDone},
      {"kProgressSize", "Download: {name} ({partial} di {total})", &kProgressSize},
      {"kErrorMainProgNotFound", "Impossibile trovare il programma principale", &kErrorMainProgNotFound},
      {"kErrorTranslocated", "macOS ha avviato il programma da una copia temporanea in sola lettura, dove non è possibile installare nulla.\n\nCon il Finder sposta {name} nella cartella in cui vuoi installare il programma, poi avvialo di nuovo.", &kErrorTranslocated},
      {"kButtonCancel", "Anulla", &kButtonCancel},
      {"kJavaInstalling", "Installazione di JAVA", &kJavaInstalling},
      {"kJavaCheckerVersionLow", "La versione di Java richiesta è {min_version} o superiore. La tua versione è: {installed_version}", &kJavaCheckerVersionLow},
      {"kJavaCheckerNotFound", "Java non trovato", &kJavaCheckerNotFound},
      {"kJavaCheckerAskDownload", "Vuoi scaricare ora la versione necessaria?", &kJavaCheckerAskDownload},
      {"kJavaCheckerNotFound1", "Supporto di Java non trovato", &kJavaCheckerNotFound1},
      {"kJavaCheckerError", "Errore durante l'installazione  di Java", &kJavaCheckerError},
      {"kButtonLogin", "Login", &kButtonLogin},
      {"kButtonClose", "Chiudi", &kButtonClose},
      {"kLoginWait", "Login in corso. Attendere ...", &kLoginWait},
      {"kLoginUsernameError", "Il campo \"Nome Utente\" non può essere vuoto.", &kLoginUsernameError},
      {"kLoginPasswordError", "Il campo \"Password\" non può essere vuoto.", &kLoginPasswordError},
      {"kLoginValidationError", "Errore di autenticazione dei dati.", &kLoginValidationError},
      {"kLoginServerError", "Connessione con il server non riuscita.", &kLoginServerError},
      {"kLoginAuthError", "Credenziali non valide", &kLoginAuthError},
      {"kErrorMkdir", "Impossibile creare il percorso: {path}", &kErrorMkdir},
      {"kButtonStop", "Interrompi", &kButtonStop},
      {"kUpdaterDownloadError", "Errore durante il download del file {name}", &kUpdaterDownloadError},
      {"kUpdate", "Aggiornamento", &kUpdate},
      {"kInstall", "Installazione", &kInstall},
      {"kErrorSaveFile", "Errore durante il salvataggio del file: {name}", &kErrorSaveFile},
      {"kCountFiles", "{count} di {total}", &kCountFiles},
      {"kCountFilesWorking", "Elaborati n.{count} di {total}", &kCountFilesWorking},
      {"kUnzipping", "Estrazione del file {name}", &kUnzipping},
      {"kErrorProcessingFile", "Errore durante l'elaborazione del file {name}", &kErrorProcessingFile},
      {"kProcessFile", "Elaborazione (installazione/aggiornamento) file {name}", &kProcessFile},
      {"kProgressSizeSimple", "{partial} di {total}", &kProgressSizeSimple},
      {"kConnectionError", "Non è possibile stabilire la connessione con internet.\n\nVerifica lo stato della tua rete e rilancia l’installazione.", &kConnectionError},
      {"kTotalProgressInfo", "Tempo trascorso: {elapsed}, Tempo stimato di completamento operazione {estimated_total_time}, Tempo stimato rimanente: {estimated_remain_time}\n      ", &kTotalProgressInfo},
      {"kUpdaterNewUpdateQuestion", "Vuoi aggiornare ora ?", &kUpdaterNewUpdateQuestion},
      {"kUpdaterNewUpdateTitle", "Nuovo aggiornamento disponibile", &kUpdaterNewUpdateTitle},
  };
  return entries;
}

}  // namespace LocalizedStrings
