#pragma once

#include "recording/RecordColumns.h"

#include <QString>

namespace norvik {

class IniDocument;
class IniFile;

// The options kept in config.ini, with the values a missing file or key gives.
struct ProgramOptions
{
    int language = 0; // item index of the language selector (-1: none)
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

    // The seven save* options are the recording group's column boxes: the one
    // mapping between the two, by name.
    RecordColumns recordColumns() const;
    void setRecordColumns(const RecordColumns& columns);

    bool operator==(const ProgramOptions&) const = default;
};

// Section and key names exactly as stored ("Acquistion" included).
namespace ini {
inline const QString OptionsSection = QStringLiteral("Options");
inline const QString ProgramOptionsSection = QStringLiteral("Program options");
} // namespace ini

// The start-up read: every key, a missing one taking its value from defaults.
ProgramOptions ReadProgramOptions(const IniDocument& ini, const ProgramOptions& defaults = {});
ProgramOptions ReadProgramOptions(const IniFile& ini, const ProgramOptions& defaults = {});

// The keys of a close, into the document: fifteen keys in their fixed order,
// FileName excepted (the order in which a first close lays out a new file).
void WriteProgramOptions(IniDocument& ini, const ProgramOptions& options);

// The write at close: the fifteen keys, then one replacement of the file.
// Throws IniWriteError when it is refused; the file is then unchanged.
void WriteProgramOptionsAtClose(IniFile& ini, const ProgramOptions& options);

// The path choice: Options/FileName written alone, at once. Throws IniWriteError.
void WriteRecordingFileName(const QString& settingsPath, const QString& fileName);

} // namespace norvik
