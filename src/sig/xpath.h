// The XPath transforms as node-set parts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sig/id_table.h"
#include "sig/model.h"
#include "sig/node_set.h"

// The XPath transform's part, or null with *why set to the reason (it quotes the expression).
std::unique_ptr<NodeSetPart> xpath_transform_part(const SigXPath &xpath, const IdTable &ids, std::string *why);
// The XPath Filter 2.0 transform's part for its XPath elements in order, or null with *why.
std::unique_ptr<NodeSetPart> filter2_part(const std::vector<SigXPath> &filters, const IdTable &ids, std::string *why);
