// Test helper: runs the parser over a byte string with every handler
// installed, the DTD ones included, and records each event as text. External
// entities and subsets come from a table of system identifier -> text.
#pragma once

#include <map>
#include <string>

#include "parser/parser.h"

struct DtdTraceOptions {
    unsigned flags = PF_NAMESPACES | PF_EXPAND_EXTERNAL;
    int pieceSize = 0;  // bytes per reader call; 0 delivers what is asked
    std::map<std::string, std::string> files;  // what onOpenExternalEntity can open
    bool openHandler = true;                   // install onOpenExternalEntity at all
    bool declarations = true;                  // record ENTITY/ELEMENT/ATTLIST/NOTATION events
    bool entityEvents = true;                  // record start/end entity and open/close
};

// Events separated by "; ", and after an error " => code 'message' line:column".
std::string dtd_trace(const std::string &input, const DtdTraceOptions &options = {});
