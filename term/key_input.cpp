#include "term/key_input.hpp"

void GetKey(std::string& key) { key.clear(); }
void LineInput(std::string_view, std::string& result) { result.clear(); }
void DrainRemoteInput(std::string& result) { result.clear(); }
void ReadRemoteChar(std::string& result) { result.clear(); }
