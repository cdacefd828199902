#ifndef UT_ICU_ENTRY_POINTS_H
#define UT_ICU_ENTRY_POINTS_H
/* The entry points the ICU binding resolves beyond ICU's own, which the
 * product's ICU build (libintlcore) adds to those it forwards: sort-key
 * prefixes, single-byte comparison, iterators over text that arrives in
 * fragments, streamed case mapping, the data-set query and a collator open
 * with a second status. Every entry returns at once when *err already holds
 * a failure, answers U_ILLEGAL_ARGUMENT_ERROR for null or negative
 * arguments and never reads past a given length. */
#ifndef U_SHOW_CPLUSPLUS_API
#define U_SHOW_CPLUSPLUS_API 0
#endif
#include <stdint.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/utypes.h>

#define INTLCORE_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Asks for the text's first `wanted` bytes and answers a buffer that holds
 * its first *held bytes (held never shrinks). *held < wanted, or a null
 * answer, means the text has ended; after a null answer the buffer handed
 * out before stays in use. */
typedef const uint8_t *(*IntlFillFunction)(void *context, uint32_t wanted, uint32_t *held);

/* Output callback of the case mappers: handed filled buffers, answers the
 * bytes it accepted. */
typedef uint32_t (*IntlOutputFunction)(const uint8_t *bytes, uint32_t length, void *context);
/* Input callback of the case mappers: handed buffers to fill, answers the
 * bytes it wrote; 0 ends the input. */
typedef uint32_t (*IntlInputFunction)(uint8_t *buffer, uint32_t size, void *context);

/* A total length that is not known in advance. */
#define INTL_UNKNOWN_LENGTH ((uint32_t)-1)

/* A fragmented iterator: the caller provides the whole record and hands its
 * first member to the set-up function and to ICU. Indexes count UTF-16
 * units. */
typedef struct IntlFragmentedIterator {
    UCharIterator iter;
    IntlFillFunction fill;
    void *context;
    const UChar *map;      /* 256 units; single-byte text only */
    const uint8_t *buffer; /* the text's first `held` bytes */
    uint32_t held;
    uint32_t position;     /* byte offset of the current character */
    uint32_t total;        /* byte length, or INTL_UNKNOWN_LENGTH */
    uint8_t ended;         /* no byte beyond `held` will come */
    uint8_t in_trail;      /* UTF-8: the index is at a low surrogate */
} IntlFragmentedIterator;

/* Sort-key prefixes: the first min(L, key_size) bytes of the sort key (L its
 * length without the final 0), answering that count; when the key is longer
 * *err becomes U_INDEX_OUTOFBOUNDS_ERROR. full_key 0 lets the key stop
 * early; the bytes are the same. length -1: NUL-terminated. */
INTLCORE_EXPORT int32_t ucol_getSortKeyPrefix(const UCollator *collator, const UChar *text,
                                              int32_t length, uint8_t *key, uint32_t key_size,
                                              UBool full_key, UErrorCode *err);
/* Single-byte text, read through a 256-unit map. */
INTLCORE_EXPORT int32_t ucol_getSortKeyPrefixSBCS(const UCollator *collator, const char *text,
                                                  int32_t length, uint8_t *key, uint32_t key_size,
                                                  const UChar *byte_map, UBool full_key,
                                                  UErrorCode *err);
/* UTF-8 text; ill-formed input reads as U+FFFD. */
INTLCORE_EXPORT int32_t ucol_getSortKeyPrefixUTF8(const UCollator *collator, const char *text,
                                                  int32_t length, uint8_t *key, uint32_t key_size,
                                                  UBool full_key, UErrorCode *err);

/* -1, 0 or 1 for two single-byte texts read through the map; -1 for a null
 * collator or map, or a null text of non-zero length. */
INTLCORE_EXPORT int32_t ucol_strcoll_sbcs(const UCollator *collator, const UChar *byte_map,
                                          const char *left, uint32_t left_length,
                                          const char *right, uint32_t right_length);

/* Set up the IntlFragmentedIterator whose first member is iter over a text
 * that starts with (first, first_length) and grows through fill (null: the
 * first fragment is all). */
INTLCORE_EXPORT void uiter_setFragmentedSBCS(UCharIterator *iter, const uint8_t *first,
                                             uint32_t first_length, uint32_t total_length,
                                             IntlFillFunction fill, void *context,
                                             const UChar *byte_map);
INTLCORE_EXPORT void uiter_setFragmentedUTF8Simple(UCharIterator *iter, const uint8_t *first,
                                                   uint32_t first_length, uint32_t total_length,
                                                   IntlFillFunction fill, void *context);

/* Case mapping of a UTF-16LE byte stream from input to output; answers the
 * bytes the output accepted and stops when it accepts fewer than offered. */
INTLCORE_EXPORT int32_t Qva_strToUpper(IntlOutputFunction output, void *output_context,
                                       IntlInputFunction input, void *input_context,
                                       const char *locale, UErrorCode *err);
INTLCORE_EXPORT int32_t Qva_strToLower(IntlOutputFunction output, void *output_context,
                                       IntlInputFunction input, void *input_context,
                                       const char *locale, UErrorCode *err);

/* 2: full data (root collation and ibm-943 open); 1: root data only; 0. */
INTLCORE_EXPORT int32_t QvaGetICUDataset(void);

/* ucol_open(name); a fall-back warning becomes 0 when the valid locale has
 * the requested language. *second is U_USING_DEFAULT_WARNING when an
 * @collation= type is asked for that the locale does not offer, else 0. */
INTLCORE_EXPORT UCollator *Qva_ucol_open(const char *name, UErrorCode *err, UErrorCode *second);

#ifdef __cplusplus
}
#endif

#endif
