// Writing Engine.ini so that the record of Fernwalk's lines never lags the file: the record as
// it will stand is saved, together with a note of the edit, before the file is touched, and the
// note is dropped once the edit is done. Whatever the moment the program is killed, the next
// run finds either a record that matches the file or a note that tells it which record does.
#pragma once

#include <functional>
#include <string>

#include "foundation/ini_record.h"
#include "gameconfig/engine_ini.h"

namespace fernwalk {

// Saves the settings, and with them the record; true only when they are on the disk.
using RecordSaver = std::function<bool()>;

enum class IniEdit { Done, Failed, FileChanged };

// Replaces the Engine.ini that was read as `read` by `new_bytes` (or deletes it when
// `new_bytes` is null), leaving `record` as `next` when the edit is done and as it was
// otherwise. The edit is announced through `save_record` first (a null saver keeps the record
// in memory only), and is given up, with nothing written, when another program changed the file
// since it was read (FileChanged: read it again and redo the edit). On Failed, `error` says why.
IniEdit edit_engine_ini(const EngineIniFile& read, const std::string* new_bytes,
                        const IniRecordState& next, IniRecord& record,
                        const RecordSaver& save_record, std::string& error);

// Decides an edit that a killed run announced but never confirmed, from what Engine.ini holds
// now: the edit's record when the file is as the edit left it, the earlier record when it is as
// the edit found it, and both together when someone changed it since (so that no line Fernwalk
// may have added is forgotten). True when the record changed and should be saved; false when
// nothing was in flight, or when the file cannot be read yet (it is asked again next time).
bool settle_edit_in_flight(IniRecord& record);

}  // namespace fernwalk
