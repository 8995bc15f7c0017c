#pragma once

#include <QString>

namespace norvik {

class IniFile;

// The options kept in config.ini, with the values a missing file or key gives.
struct ProgramOptions
{
    int language = 0;            // item index of the language selector (-1: none)
    bool dataAcquistion = false; // recording switched on
    int dataAcquistionSpeed = 0; // item index of the rate list (-1: none)
    QString fileName = QStringLiteral("pomiary.csv");
    bool saveDate = true;
    bool saveTime = true;
    bool saveDataCnt = false;
    bool saveOutputs = false;
    bool savePos = true;
    bool saveSpeed = false;
    bool saveCycles = false;
    bool hideTabs = false;
    bool resetEnable = false;
    QString labelPosition = QStringLiteral("Pozycja");
    QString labelSpeed = QStringLiteral("Prędkosc");
    QString labelCycles = QStringLiteral("Licznik cykli");

    bool operator==(const ProgramOptions&) const = default;
};

// Section and key names exactly as stored ("Acquistion" included).
namespace ini {
inline const QString OptionsSection = QStringLiteral("Options");
inline const QString ProgramOptionsSection = QStringLiteral("Program options");
} // namespace ini

// The start-up read: every key, a missing one taking its value from defaults.
ProgramOptions ReadProgramOptions(const IniFile& ini, const ProgramOptions& defaults = {});

// The write at close: fifteen keys in their fixed order, FileName excepted.
// Throws IniWriteError at the first refused key; the keys after it stay unwritten.
void WriteProgramOptionsAtClose(IniFile& ini, const ProgramOptions& options);

// The path choice: Options/FileName written alone, at once. Throws IniWriteError.
void WriteRecordingFileName(const QString& settingsPath, const QString& fileName);

} // namespace norvik
