// The icons of the directory listing page: one 16 x 16 PNG per CSS class,
// as Base64 text, in the order of the page's style rules.
#pragma once
#include <cstddef>

struct ListingIcon {
    const char* cssClass;
    const char* base64Png;
};

constexpr size_t kListingIconCount = 13;
extern const ListingIcon kListingIcons[kListingIconCount];
