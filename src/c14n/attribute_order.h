// The canonical order of a start tag's records (attribute_order.cpp).
#pragma once

#include "c14n/attr_ref.h"

// Negative, zero or positive as a comes before, with or after b.
int compare_attributes(const AttrRef &a, const AttrRef &b);
void sort_attributes(AttrRef *records, int count);
