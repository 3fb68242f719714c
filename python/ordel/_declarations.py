"""The C declarations of include/ordelcore.h and include/ordelsig.h that
this package calls, as cffi reads them (ABI mode: no compiler at install
time). tests/test_declarations.py checks them against the headers."""

CORE = """
int C14N_File2String(char *output, int capacity, const char *inputFile,
                     const char *nameOrId, const char *prefixList, uint32_t options);
int C14N_String2String(char *output, int capacity, const char *xmlData, int xmlDataLen,
                       const char *nameOrId, const char *prefixList, uint32_t options);
int C14N_File2Digest(char *output, int capacity, const char *inputFile,
                     const char *nameOrId, const char *prefixList, uint32_t options);
int C14N_String2Digest(char *output, int capacity, const char *xmlData, int xmlDataLen,
                       const char *nameOrId, const char *prefixList, uint32_t options);
int ORDEL_Err_ErrorLookup(char *output, int capacity, int errCode);
int ORDEL_Err_LastError(char *output, int capacity);
int ORDEL_Gen_Version(void);
int ORDEL_Gen_CompileTime(char *output, int capacity);
int ORDEL_Gen_Platform(char *output, int capacity);
int ORDEL_Gen_ModuleName(char *output, int capacity, int reserved);
"""

SIG = """
typedef struct ORDSIG_Document ORDSIG_Document;
typedef struct ORDSIG_KeySet ORDSIG_KeySet;
typedef struct ORDSIG_Options {
    unsigned flags;
    int maxDepth;
    int maxReferences;
    int maxTransforms;
} ORDSIG_Options;
typedef int (*ORDSIG_WriteFn)(void *user, const char *bytes, size_t count);

int ORDSIG_OpenFile(ORDSIG_Document **doc, const char *path, const ORDSIG_Options *options);
int ORDSIG_OpenMemory(ORDSIG_Document **doc, const char *xml, size_t xmlLen,
                      const ORDSIG_Options *options);
void ORDSIG_Free(ORDSIG_Document *doc);
int ORDSIG_SignatureCount(const ORDSIG_Document *doc);
const char *ORDSIG_StatusName(int status);
int ORDSIG_GetText(char *buf, int cap, const ORDSIG_Document *doc, int sig, int ref, int field);
int ORDSIG_GetNumber(const ORDSIG_Document *doc, int sig, int ref, int field, long long *value);
int ORDSIG_GetBytes(unsigned char *buf, int cap, const ORDSIG_Document *doc, int sig, int index,
                    int field);
int ORDSIG_VerifySignature(ORDSIG_Document *doc, int sig, const ORDSIG_KeySet *keys);
int ORDSIG_WriteSignedData(ORDSIG_Document *doc, int sig, int ref, ORDSIG_WriteFn write, void *user);
int ORDSIG_SignedData(unsigned char *buf, int cap, ORDSIG_Document *doc, int sig, int ref);
int ORDSIG_CheckReference(ORDSIG_Document *doc, int sig, int ref, ORDSIG_WriteFn write, void *user);
int ORDSIG_NewKeySet(ORDSIG_KeySet **keys);
void ORDSIG_FreeKeySet(ORDSIG_KeySet *keys);
int ORDSIG_AddKeyFile(ORDSIG_KeySet *keys, const char *path, int format);
int ORDSIG_AddKeyMemory(ORDSIG_KeySet *keys, const unsigned char *bytes, int count, int format);
int ORDSIG_AddTrustedCAs(ORDSIG_KeySet *keys, const char *path);
int ORDSIG_AddUntrusted(ORDSIG_KeySet *keys, const char *path);
int ORDSIG_AddCrl(ORDSIG_KeySet *keys, const char *path);
int ORDSIG_SetVerificationTime(ORDSIG_KeySet *keys, long long unixTime);
int ORDSIG_SetKeyFlags(ORDSIG_KeySet *keys, unsigned flags);
int ORDSIG_KeyCount(const ORDSIG_KeySet *keys);
int ORDSIG_SignatureValuesAvailable(void);
int ORDSIG_LastError(char *buf, int cap);
int ORDSIG_Version(void);
"""

# ordelcore.h: the options word.
C14N_SEL_EXCLUDE_BYTAG = 0x01
C14N_SEL_SUBSET_BYTAG = 0x02
C14N_SEL_EXCLUDE_BYID = 0x11
C14N_SEL_SUBSET_BYID = 0x12
C14N_OPT_EXCLUSIVE = 0x100
C14N_OPT_WITH_COMMENTS = 0x800
C14N_OPT_FLATTEN = 0x10000
C14N_OPT_NO_EXTERNAL = 0x20000
C14N_OPT_NO_DOCTYPE = 0x40000
C14N_OPT_C14N11 = 0x80000
C14N_DIGESTS = {"sha1": 0x0000, "sha256": 0x2000, "sha384": 0x3000, "sha512": 0x5000}

# ordelcore.h: error codes (returned negated).
OPEN_ERROR = 1
CREATE_ERROR = 2
READ_ERROR = 3
WRITE_ERROR = 4
NO_DATA_ERROR = 5
SHORT_BUF_ERROR = 6
BAD_PARAM_ERROR = 7
BAD_FLAG_ERROR = 8
BAD_XML_ERROR = 9
PARSER_FAILED_ERROR = 10
ENCODING_ERROR = 11
INTERNAL_ERROR = 999

# ordelsig.h
ORDSIG_UNAVAILABLE_ERROR = 100
ORDSIG_NOT_VERIFIED_ERROR = 101

ORDSIG_OPT_ALLOW_DTD = 0x1
ORDSIG_OPT_SAML_PROFILE = 0x2
ORDSIG_OPT_REFUSE_SHA1 = 0x4
ORDSIG_OPT_KEEP_SIGNED_DATA = 0x8

ORDSIG_OK = 0
ORDSIG_NOT_CHECKED = 1
ORDSIG_REFERENCE_FAILED = 12

ORDSIG_KEY_CERTIFICATE = 1
ORDSIG_KEY_PUBLIC = 2
ORDSIG_KEY_HMAC_SECRET = 3
ORDSIG_KEYS_CHECK_PINNED_VALIDITY = 0x1

SIG_ID = 0x1101
SIG_C14N_METHOD = 0x1102
SIG_C14N_PREFIXES = 0x1103
SIG_SIGNATURE_METHOD = 0x1104
SIG_ELEMENT = 0x1105
SIG_PATH = 0x1106
SIG_REASON = 0x1107
SIG_KEY_NAME = 0x1108
SIG_KEY_FINGERPRINT = 0x1109
SIG_CHAIN = 0x110A
REF_URI = 0x1201
REF_TYPE = 0x1202
REF_ID = 0x1203
REF_DIGEST_METHOD = 0x1204
REF_STATED_DIGEST = 0x1205
REF_COMPUTED_DIGEST = 0x1206
REF_TRANSFORMS = 0x1207
REF_REASON = 0x1208
REF_ELEMENT = 0x1209
REF_ELEMENT_NAMESPACE = 0x120A
REF_ELEMENT_PATH = 0x120B

SIG_STATUS = 0x2101
SIG_ORDINAL = 0x2102
SIG_OFFSET = 0x2103
SIG_LINE = 0x2104
SIG_REFERENCES = 0x2105
SIG_ALL_REFERENCES = 0x2106
SIG_CERTIFICATES = 0x2107
SIG_HMAC_OUTPUT_LENGTH = 0x2108
SIG_C14N_SUPPORTED = 0x2109
SIG_WEAK = 0x210A
SIG_KEY_INDEX = 0x210B
SIG_KEY_NOT_BEFORE = 0x210C
SIG_KEY_NOT_AFTER = 0x210D
SIG_KEY_EXPIRED = 0x210E
REF_STATUS = 0x2201
REF_ELEMENT_ORDINAL = 0x2202
REF_ELEMENT_OFFSET = 0x2203
REF_ELEMENT_LINE = 0x2204
REF_MANIFEST = 0x2205
REF_COVERS_MANIFEST = 0x2206
REF_WHOLE_DOCUMENT = 0x2207

SIG_SIGNATURE_VALUE = 0x3101
SIG_CERTIFICATE = 0x3102
REF_STATED_DIGEST_BYTES = 0x3103
