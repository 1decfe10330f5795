#include "player/shared_files.hpp"

HostFile OpenSharedFile(std::string_view, std::int16_t, std::int16_t, std::int16_t) { return {}; }
std::int16_t FileExists(std::string_view) { return 0; }
void RecordFileAccess(std::int16_t&, std::int16_t&, std::int16_t, std::int16_t, std::string&,
                      std::string&, std::string_view) {}
std::string ReadTextLine(HostFile&) { return {}; }
bool EndOfTextFile(HostFile&) { return true; }
void WriteTextLine(HostFile&, std::string_view) {}
void CloseSharedFile(HostFile&) {}
