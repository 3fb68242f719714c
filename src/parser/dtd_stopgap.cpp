// Stand-ins for the entry points of the DTD reader, until src/parser/dtd
// provides them (this file then goes). A document type declaration ends the
// parse with "Invalid token"; without declarations there are no entities
// and no attribute defaults.
#include "parser/parser_internal.h"

int parse_doctype(XmlParser *parser) {
    return report_error_back(parser, 9, XERR_INVALID_TOKEN);  // at the "<!DOCTYPE"
}

int apply_attribute_defaults(XmlParser *, const char *) { return 1; }

void expand_in_content(XmlParser *parser, Entity *) { report_error(parser, XERR_INVALID_TOKEN); }

void expand_in_attribute(XmlParser *parser, Entity *, ByteBuffer *, const char *) {
    report_error(parser, XERR_INVALID_TOKEN);
}

const char *expand_parameter_entity(XmlParser *parser, int *length) {
    *length = 0;
    report_error(parser, XERR_INVALID_TOKEN);
    return nullptr;
}

const char *end_parameter_entity(XmlParser *parser, int *length) {
    *length = 0;
    report_error(parser, XERR_INVALID_TOKEN);
    return nullptr;
}

void dtd_end_parse(XmlParser *) {}
