/*
 * Maps the options struct to and from the keys of the settings document. Reading fills a fresh
 * struct key by key, with a second struct supplying the fallbacks, so reads can be chained as
 * layers of defaults. Writing goes into a document in memory; the write at close then stores its
 * keys together, while the recording file name is stored on its own.
 */
#include "config/ProgramOptions.h"

#include "config/IniDocument.h"
#include "config/IniFile.h"

namespace norvik {

RecordColumns ProgramOptions::recordColumns() const
{
    // Designated initialisers have to follow the declaration order of RecordColumns, or this does
    // not compile.
    return RecordColumns{.Date = saveDate,
                         .Time = saveTime,
                         .DataCnt = saveDataCnt,
                         .Output = saveOutputs,
                         .Pos = savePos,
                         .Speed = saveSpeed,
                         .Cycles = saveCycles};
}

void ProgramOptions::setRecordColumns(const RecordColumns& columns)
{
    saveDate = columns.Date;
    saveTime = columns.Time;
    saveDataCnt = columns.DataCnt;
    saveOutputs = columns.Output;
    savePos = columns.Pos;
    saveSpeed = columns.Speed;
    saveCycles = columns.Cycles;
}

// A number or switch that is present but no valid integer also falls back to d, while a text that
// is present but empty does not: "HideTabs=" gives d.hideTabs, "LabelSpeed=" gives an empty label.
// Any valid number but 0 switches on, so "HideTabs=2" reads as true.
ProgramOptions ReadProgramOptions(const IniDocument& ini, const ProgramOptions& d)
{
    const QString& o = ini::OptionsSection;
    const QString& p = ini::ProgramOptionsSection;
    ProgramOptions r;
    r.language = ini.ReadInteger(o, QStringLiteral("Language"), d.language);
    r.dataAcquistion = ini.ReadBool(o, QStringLiteral("Checkbox_DataAcquistion"), d.dataAcquistion);
    r.dataAcquistionSpeed = ini.ReadInteger(o, QStringLiteral("DataAcquistionSpeed"), d.dataAcquistionSpeed);
    r.fileName = ini.ReadString(o, QStringLiteral("FileName"), d.fileName);
    r.saveDate = ini.ReadBool(o, QStringLiteral("SaveDate"), d.saveDate);
    r.saveTime = ini.ReadBool(o, QStringLiteral("SaveTime"), d.saveTime);
    r.saveDataCnt = ini.ReadBool(o, QStringLiteral("SaveDataCnt"), d.saveDataCnt);
    r.saveOutputs = ini.ReadBool(o, QStringLiteral("SaveOutputs"), d.saveOutputs);
    r.savePos = ini.ReadBool(o, QStringLiteral("SavePos"), d.savePos);
    r.saveSpeed = ini.ReadBool(o, QStringLiteral("SaveSpeed"), d.saveSpeed);
    r.saveCycles = ini.ReadBool(o, QStringLiteral("SaveCycles"), d.saveCycles);
    r.hideTabs = ini.ReadBool(p, QStringLiteral("HideTabs"), d.hideTabs);
    r.resetEnable = ini.ReadBool(p, QStringLiteral("ResetEnable"), d.resetEnable);
    r.labelPosition = ini.ReadString(p, QStringLiteral("LabelPosition"), d.labelPosition);
    r.labelSpeed = ini.ReadString(p, QStringLiteral("LabelSpeed"), d.labelSpeed);
    r.labelCycles = ini.ReadString(p, QStringLiteral("LabelCycles"), d.labelCycles);
    return r;
}

ProgramOptions ReadProgramOptions(const IniFile& ini, const ProgramOptions& defaults)
{
    return ReadProgramOptions(ini.document(), defaults);
}

void WriteProgramOptions(IniDocument& ini, const ProgramOptions& options)
{
    // The order is the order of the file a first close creates.
    const QString& o = ini::OptionsSection;
    const QString& p = ini::ProgramOptionsSection;
    // The order matters only for keys the document lacks, since an existing key keeps its place.
    // In an empty document this first write also creates the Options section.
    ini.WriteBool(o, QStringLiteral("Checkbox_DataAcquistion"), options.dataAcquistion);
    ini.WriteInteger(o, QStringLiteral("DataAcquistionSpeed"), options.dataAcquistionSpeed);
    ini.WriteBool(o, QStringLiteral("SaveDate"), options.saveDate);
    ini.WriteBool(o, QStringLiteral("SaveTime"), options.saveTime);
    ini.WriteBool(o, QStringLiteral("SaveDataCnt"), options.saveDataCnt);
    ini.WriteBool(o, QStringLiteral("SaveOutputs"), options.saveOutputs);
    ini.WriteBool(o, QStringLiteral("SavePos"), options.savePos);
    ini.WriteBool(o, QStringLiteral("SaveSpeed"), options.saveSpeed);
    ini.WriteBool(o, QStringLiteral("SaveCycles"), options.saveCycles);
    ini.WriteInteger(o, QStringLiteral("Language"), options.language);
    ini.WriteBool(p, QStringLiteral("HideTabs"), options.hideTabs);
    ini.WriteBool(p, QStringLiteral("ResetEnable"), options.resetEnable);
    ini.WriteString(p, QStringLiteral("LabelPosition"), options.labelPosition);
    ini.WriteString(p, QStringLiteral("LabelSpeed"), options.labelSpeed);
    ini.WriteString(p, QStringLiteral("LabelCycles"), options.labelCycles);
}

void WriteProgramOptionsAtClose(IniFile& ini, const ProgramOptions& options)
{
    // All fifteen keys in one replacement: one fsync per close, and a refused
    // write leaves the file whole, never half of the keys new.
    IniDocument document = ini.document();
    // Works on the copy, so when Store throws, ini still holds its old values too.
    WriteProgramOptions(document, options);
    ini.Store(document);
}

// Loads the file afresh, so the other keys read from it are kept. An IniFile made earlier still
// holds the old name, and storing from it afterwards would bring that name back.
void WriteRecordingFileName(const QString& settingsPath, const QString& fileName)
{
    IniFile ini(settingsPath);
    ini.WriteString(ini::OptionsSection, QStringLiteral("FileName"), fileName);
}

} // namespace norvik
