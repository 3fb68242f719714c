// Until the evaluator lands: every expression is unsupported.
#include "sig/xpath.h"

std::unique_ptr<NodeSetPart> xpath_transform_part(const SigXPath &xpath, const IdTable &, std::string *why) {
    *why = "unsupported XPath expression \"" + xpath.expression + "\"";
    return nullptr;
}

std::unique_ptr<NodeSetPart> filter2_part(const std::vector<SigXPath> &filters, const IdTable &, std::string *why) {
    *why = "unsupported XPath expression \"" + filters.front().expression + "\"";
    return nullptr;
}
