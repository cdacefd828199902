// The update-check pages: a form that posts the installed components to the
// update service once its test image has loaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "builtin_keys.h"
#include "tools/patchscout/page_texts.h"
#include "tools/patchscout/patchscout.h"
#include "utils/etc/ut_stricmp.h"
#include "utils/ut_path.h"
#include "utils/ut_syscall.h"

// The position in this list is the language number: it also selects the entry of
// patchscout_page_texts, so both must keep the same order. The names serve as directory names
// under support/.
const char* const patchscout_languages[PATCHSCOUT_LANGUAGES] = {"en", "de", "fr", "ja", "zh"};

namespace {

const char* const kPageNames[] = {"updchk.html", "upzq32.html", "upzq64.html", "upzqdoc.html", "upkx32.html"};
const char kNewPage[] = "updchk.html";
constexpr mode_t kExistingPageMode = 0600;
constexpr mode_t kNewPageMode = 0644;
constexpr mode_t kDirectoryMode = 0755;

// Appends the pieces and a line end.
template <typename... Pieces>
void line(std::string& page, const Pieces&... pieces) {
    (page.append(pieces), ...);
    page += '\n';
}

// Markup characters of a field become entities; the rest stays as it is.
std::string escaped(const char* text) {
    // Each input character is looked at once, so the '&' of an inserted entity is not escaped
    // again: a<b becomes a&lt;b. Bytes outside ASCII pass through unchanged, which keeps the
    // value's own encoding.
    std::string out;
    for (; *text != '\0'; ++text) {
        switch (*text) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += *text;
        }
    }
    return out;
}

// Leaves the FORM element open, so that append_fields can add its hidden inputs and append_foot
// can close it. The three have to run in that order. The texts are inserted as they stand, without
// passing through escaped().
void append_head(std::string& page, const a_patchscout_page_texts& texts) {
    line(page, "<HTML>");
    line(page, "  <HEAD>");
    line(page, "    <TITLE>", texts.title, "</TITLE>");
    line(page, "    <META HTTP-EQUIV=\"Pragma\" content=\"no-cache\">");
    line(page, "    <META HTTP-EQUIV=\"Content-Type\" content=\"text/html\">");
    line(page, "    <SCRIPT language=\"JavaScript\">");
    line(page, "        function handleError() {");
    line(page, "            alert(\"", texts.error, "\");");
    line(page, "        }");
    line(page, "        function checkForUpdate() {");
    // The form is submitted on load only if the image from the update host has finished loading;
    // otherwise the user still has the button.
    line(page, "            if( document.testImage.complete ) {");
    line(page, "               document.forms[0].submit();");
    line(page, "            }");
    line(page, "        }");
    line(page, "        window.onerror=handleError;");
    line(page, "        window.onload=checkForUpdate;");
    line(page, "    </SCRIPT>");
    line(page, "  </HEAD>");
    line(page, "  <BODY BGCOLOR=\"ffffff\">");
    line(page, "    <TABLE border=\"0\" width=\"100%\" bgcolor=\"#330065\" cellspacing=\"2\" cellpadding=\"2\">");
    line(page, "      <TR>");
    line(page, "      <TD width=\"200\"><A href=\"", PATCHSCOUT_HOME_URL, "\"></A></TD>");
    line(page, "      <P>");
    line(page, "      <TD><FONT FACE=\"arial, helvetica, geneva\", SIZE=\"+2\" color=\"#FFFFFF\"><B>");
    line(page, "        ", texts.title);
    line(page, "      </B></FONT></TD>");
    line(page, "      </TR>");
    line(page, "    </TABLE>");
    line(page, "    <FORM method=\"post\" action=\"", patchscout_service_url(), "\" id=\"frmcheck\">");
}

// One group of hidden fields per component section, numbered from 1.
int append_fields(std::string& page, c_cfg* ini) {
    // Without a usable ini the page is still complete, just without hidden fields, and this does
    // not count as an error.
    if (ini == nullptr || !ini->open_update()) return PATCHSCOUT_OK;
    int result = PATCHSCOUT_OK;
    // The caller owns the name list, which is released on every way out of the function. It may be
    // null, and then the loop below does not run.
    std::unique_ptr<c_cfg_name_list> names(ini->get_section_names());
    int number = 0;
    c_utils_iter<c_cfg_name> name_iter(names.get());
    for (c_cfg_name* name = names ? name_iter.next() : nullptr; name != nullptr; name = name_iter.next()) {
        if (ut_stricmp(name->name, "URLs") == 0) continue;
        c_cfg_section* section = ini->get_section(name->name);
        // A section that was listed but can no longer be fetched ends the loop, yet the file is
        // still closed below.
        if (section == nullptr) {
            result = PATCHSCOUT_SECTION_VANISHED;
            break;
        }
        // The number rises only for component sections, since URLs was skipped above. Key "p" of
        // the second component is sent as "p2".
        const std::string suffix = std::to_string(++number);
        c_cfg_entry_iter entries(section);
        for (c_cfg_entry* entry = entries.next(); entry != nullptr; entry = entries.next())
            line(page, "\t<INPUT type=\"hidden\" name=\"", escaped(entry->key), suffix, "\" value=\"",
                 escaped(entry->value), "\">");
        // The entries belong to the section, so it is freed only after the last one has been
        // written to the page.
        ini->free_section(section);
    }
    ini->close();
    return result;
}

void append_foot(std::string& page, const a_patchscout_page_texts& texts) {
    const std::string image = std::string("http://") + PATCHSCOUT_UPDATE_HOST + "/update_checker/images/dot.gif";
    line(page, "\t<FONT FACE=\"arial, helvetica, geneva\", SIZE=\"-1\">");
    line(page, "\t    <INPUT type=\"submit\" value=\"", texts.button, "\">");
    line(page, "        </FONT>");
    line(page, "    </FORM>");
    line(page, "    <HR>");
    line(page, "    <FONT FACE=\"arial, helvetica, geneva\", SIZE=\"-2\">");
    line(page, "        ", texts.footer);
    line(page, "    </FONT>");
    // The image's alert uses the entry at index 0 whatever the page's language, unlike the
    // script's alert in the head.
    line(page, "    <IMG name=\"testImage\" src=\"", image, "\" width=1 height=1 onerror=\"alert('",
         patchscout_page_texts[0].error, "')\">");
    line(page, "  </BODY>");
    line(page, "</HTML>");
    line(page, "<html><body></body></html>");
}

// Writes the page into the descriptor and closes it.
int write_page(int fd, c_cfg* ini, int language) {
    std::string page;
    // The text is built whole before anything is written. If a section vanished, the page still
    // gets the fields collected so far and its foot, and the result reaches the caller after the
    // write.
    int result = patchscout_page_text(page, ini, language);
    ut_write(fd, page.data(), page.size());
    ut_close(fd);
    return result;
}

// An existing page: mode 0600 first, then its new text. A symbolic link is
// never followed.
int rewrite_existing_page(const std::string& path, c_cfg* ini, int language) {
    // Without O_CREAT only a page that still exists is opened. O_TRUNC is left out too, so the old
    // text goes only after the mode has been changed.
    int fd = ut_open(path.c_str(), O_WRONLY | O_NOFOLLOW, 0);
    // A page that cannot be opened or prepared counts as OK, so the remaining pages are still
    // handled.
    if (fd < 0) return PATCHSCOUT_OK;
    if (fchmod(fd, kExistingPageMode) != 0 || ftruncate(fd, 0) != 0) {
        ut_close(fd);
        return PATCHSCOUT_OK;
    }
    return write_page(fd, ini, language);
}

int create_page(const std::string& path, c_cfg* ini, int language) {
    int fd = ut_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, kNewPageMode);
    if (fd < 0) return PATCHSCOUT_OK;
    // The mode given to open applies only to a new file, while an existing page may just have been
    // set to 0600 by the rewrite. This gives both the same mode: 0644 with a mask of 022, 0600
    // with 077.
    fchmod(fd, kNewPageMode & ~patchscout_umask());
    return write_page(fd, ini, language);
}

void make_directory(const std::string& path) {
    // The result of mkdir is not needed here: without the directory, create_page fails to open its
    // file and skips the page.
    if (!ut_is_readable(path.c_str())) mkdir(path.c_str(), kDirectoryMode);
}

}  // namespace

// Appends to page without clearing it, and language must be from 0 to PATCHSCOUT_LANGUAGES - 1.
// The foot is added even when the fields report a vanished section.
int patchscout_page_text(std::string& page, c_cfg* ini, int language) {
    const a_patchscout_page_texts& texts = patchscout_page_texts[language];
    append_head(page, texts);
    int result = append_fields(page, ini);
    append_foot(page, texts);
    return result;
}

int patchscout_write_pages(const std::string& install_dir, c_cfg* ini) {
    const std::string support = install_dir + "support/";
    int result = PATCHSCOUT_OK;
    // Every page already there: in English directly under support/, in its
    // language below it.
    for (int language = -1; language < PATCHSCOUT_LANGUAGES && result == PATCHSCOUT_OK; ++language) {
        // Language -1 stands for support/ itself. It has no entry of its own in the texts, so
        // index 0 is passed on for it.
        const std::string dir = language < 0 ? support : support + patchscout_languages[language] + "/";
        for (const char* name : kPageNames) {
            const std::string path = dir + name;
            if (ut_is_readable(path.c_str())) result = rewrite_existing_page(path, ini, language < 0 ? 0 : language);
            // A vanished section ends both loops and also keeps the creating loop below from
            // starting.
            if (result != PATCHSCOUT_OK) break;
        }
    }
    for (int language = 0; language < PATCHSCOUT_LANGUAGES && result == PATCHSCOUT_OK; ++language) {
        const std::string dir = support + patchscout_languages[language];
        // mkdir makes one level at a time, so support has to exist before the language's
        // directory.
        make_directory(install_dir + "support");
        make_directory(dir);
        result = create_page(dir + "/" + kNewPage, ini, language);
    }
    return result;
}
