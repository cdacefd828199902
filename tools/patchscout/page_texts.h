#ifndef PATCHSCOUT_PAGE_TEXTS_H
#define PATCHSCOUT_PAGE_TEXTS_H
// The texts of the update-check pages, per language in the page's own byte
// encoding; generated at build time from pages.txt.

struct a_patchscout_page_texts {
    const char* language;
    const char* title;
    const char* button;
    const char* error;
    const char* footer;
};

extern const a_patchscout_page_texts patchscout_page_texts[5];

#endif
