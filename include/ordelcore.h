/*
 * ordelcore: canonical XML (Canonical XML 1.0, Exclusive XML Canonicalization
 * 1.0) and the digest of the canonical form, as used by XML signatures.
 *
 * Conventions shared by every function below:
 *  - results are 0 or a length on success, or the negated code of an
 *    ORDEL_ErrorCode on failure (for example -5 for NO_DATA_ERROR);
 *  - a capacity counts characters WITHOUT the terminating NUL, so a buffer
 *    must have room for capacity + 1 bytes;
 *  - a null output buffer or a capacity of 0 asks for the required length;
 *  - a result that does not fit is -6 (SHORT_BUF_ERROR) with nothing copied,
 *    except the texts of ORDEL_Err_* and ORDEL_Gen_*, which are cut to fit;
 *  - all strings are 8-bit; names in selectors and prefix lists are UTF-8.
 * Every call acquires and releases everything it uses; nothing is cached.
 */
#ifndef ORDELCORE_H
#define ORDELCORE_H

#include <stdint.h>

#define ORDEL_VERSION_MAJOR 3
#define ORDEL_VERSION_MINOR 1
#define ORDEL_VERSION_PATCH 0
/* Equals ORDEL_Gen_Version(): major, then minor and patch in two digits. */
#define ORDEL_VERSION 30100

#if defined(_WIN32)
#  if defined(ORDELCORE_BUILD)
#    define ORDEL_API __declspec(dllexport)
#  elif defined(ORDELCORE_STATIC)
#    define ORDEL_API
#  else
#    define ORDEL_API __declspec(dllimport)
#  endif
#  define ORDEL_CALL __cdecl
typedef wchar_t ORDEL_WCHAR16;
#else
#  define ORDEL_API __attribute__((visibility("default")))
#  define ORDEL_CALL
typedef uint16_t ORDEL_WCHAR16;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* OptionsWord: selection byte (bits 0-7). */
#define C14N_SEL_ENTIRE        0x00u /* whole document */
#define C14N_SEL_EXCLUDE_BYTAG 0x01u /* whole document without the element TAG[N] */
#define C14N_SEL_SUBSET_BYTAG  0x02u /* only the element TAG[N] */
#define C14N_SEL_EXCLUDE_BYID  0x11u /* whole document without the element IDNAME=VALUE */
#define C14N_SEL_SUBSET_BYID   0x12u /* only the element IDNAME=VALUE */

#define C14N_OPT_EXCLUSIVE     0x100u   /* Exclusive XML Canonicalization */
#define C14N_OPT_WITH_COMMENTS 0x800u   /* comments are written */
#define C14N_OPT_FLATTEN       0x10000u /* whitespace-only text in the document element is dropped */

/* For documents from outside (SAML, WS-Security, uploads): set both. By
 * default an external DTD subset and external entities are read from the
 * files their system identifiers name (relative to the declaring file).
 * NO_EXTERNAL: no such file is opened; a document that references one (or
 * whose DOCTYPE names an external subset) fails with -9 and "External
 * entity not allowed: '<system identifier>'". NO_DOCTYPE: a document with
 * a DOCTYPE at all fails with -9 and "DOCTYPE not allowed". */
#define C14N_OPT_NO_EXTERNAL   0x20000u
#define C14N_OPT_NO_DOCTYPE    0x40000u

/* Canonical XML 1.1 in place of 1.0 (inclusive runs only: with
 * C14N_OPT_EXCLUSIVE the call fails with -8). It differs only at the apex of
 * a subset: of the ancestors' xml: attributes, xml:lang and xml:space are
 * inherited, xml:base is joined into the apex's own, and xml:id and the
 * others are not. */
#define C14N_OPT_C14N11        0x80000u

/* Digest field (bits 12-15), read only by the *2Digest functions; any other
 * value selects SHA-1. */
#define C14N_DIG_SHA1   0x0000u
#define C14N_DIG_SHA256 0x2000u
#define C14N_DIG_SHA384 0x3000u
#define C14N_DIG_SHA512 0x5000u

/* Error codes; functions return them negated. */
typedef enum ORDEL_ErrorCode {
    SUCCESS_ERROR       = 0,   /* "OK, success, no error" */
    OPEN_ERROR          = 1,   /* "Cannot open input file" */
    CREATE_ERROR        = 2,   /* "Cannot create output file" */
    READ_ERROR          = 3,   /* "File read error" */
    WRITE_ERROR         = 4,   /* "File write error" */
    NO_DATA_ERROR       = 5,   /* "No data found to process" */
    SHORT_BUF_ERROR     = 6,   /* "Not enough room in output buffer" */
    BAD_PARAM_ERROR     = 7,   /* "Parameter is wrong or missing" */
    BAD_FLAG_ERROR      = 8,   /* "Invalid option" */
    BAD_XML_ERROR       = 9,   /* "Invalid XML structure" */
    PARSER_FAILED_ERROR = 10,  /* "Internal error with XML parser" */
    ENCODING_ERROR      = 11,  /* "Unable to encode" */
    INTERNAL_ERROR      = 999  /* "Woops! You have found a bug." */
} ORDEL_ErrorCode;

/* Canonicalization. nameOrId is "TAG", "TAG[N]", "IDNAME=VALUE" or "VALUE"
 * (read only when the selection byte is not 0); prefixList is the
 * InclusiveNamespaces prefix list, read only with C14N_OPT_EXCLUSIVE.
 * Either may be null when not needed. */
ORDEL_API int ORDEL_CALL C14N_File2File(const char *outputFile, const char *inputFile,
                                        const char *nameOrId, const char *prefixList,
                                        uint32_t options);
ORDEL_API int ORDEL_CALL C14N_File2String(char *output, int capacity, const char *inputFile,
                                          const char *nameOrId, const char *prefixList,
                                          uint32_t options);
ORDEL_API int ORDEL_CALL C14N_String2String(char *output, int capacity, const char *xmlData,
                                            int xmlDataLen, const char *nameOrId,
                                            const char *prefixList, uint32_t options);
/* Digest results are base64: 28 (SHA-1), 44 (SHA-256), 64 (SHA-384), 88 (SHA-512). */
ORDEL_API int ORDEL_CALL C14N_File2Digest(char *output, int capacity, const char *inputFile,
                                          const char *nameOrId, const char *prefixList,
                                          uint32_t options);
ORDEL_API int ORDEL_CALL C14N_String2Digest(char *output, int capacity, const char *xmlData,
                                            int xmlDataLen, const char *nameOrId,
                                            const char *prefixList, uint32_t options);

/* Errors. The last-error text holds the messages of the last C14N_ call made
 * on the calling thread, joined by "; ", at most 4072 characters. */
ORDEL_API int ORDEL_CALL ORDEL_Err_ErrorLookup(char *output, int capacity, int errCode);
ORDEL_API int ORDEL_CALL ORDEL_Err_LastError(char *output, int capacity);

/* Library information. */
ORDEL_API int ORDEL_CALL ORDEL_Gen_Version(void);
ORDEL_API int ORDEL_CALL ORDEL_Gen_CompileTime(char *output, int capacity);
ORDEL_API int ORDEL_CALL ORDEL_Gen_Platform(char *output, int capacity);
ORDEL_API int ORDEL_CALL ORDEL_Gen_ModuleName(char *output, int capacity, int reserved);
/* NUL-terminated 16-bit code units to UTF-8; capacity in bytes. Surrogates
 * give -11 (ENCODING_ERROR). */
ORDEL_API int ORDEL_CALL ORDEL_Utf8FromWide(char *output, int capacity, const ORDEL_WCHAR16 *wide);

#ifdef __cplusplus
}
#endif

#endif /* ORDELCORE_H */
