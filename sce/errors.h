// Error values returned by the host's stand-ins for the console services.
// Every service returns one of these (always negative) when it refuses a call.
#pragma once

#define SCE_ERROR_GENERIC ((int)0x80020001)
#define SCE_ERROR_ILLEGAL_ARGUMENT ((int)0x800200D2)
#define SCE_ERROR_NO_MEMORY ((int)0x80020190)
#define SCE_ERROR_UNKNOWN_THREAD ((int)0x80020198)
#define SCE_ERROR_NOT_FOUND ((int)0x80010002)  // file or folder not found
#define SCE_ERROR_BAD_FILE ((int)0x80020323)   // invalid file descriptor
#define SCE_ERROR_TOO_MANY_FILES ((int)0x80010018)
#define SCE_ERROR_IO ((int)0x80010005)  // the medium could not be read
#define SCE_ERROR_AUDIO_CHANNEL_NOT_RESERVED ((int)0x80260002)
#define SCE_ERROR_AUDIO_NO_CHANNEL ((int)0x80260003)
#define SCE_ERROR_AUDIO_INVALID_CHANNEL ((int)0x80260008)
#define SCE_ERROR_AUDIO_INVALID_SIZE ((int)0x80260005)
#define SCE_ERROR_ILLEGAL_ATTRIBUTE ((int)0x80020191)
#define SCE_ERROR_UNKNOWN_SEMA ((int)0x80020199)
#define SCE_ERROR_WAIT_TIMEOUT ((int)0x800201A8)
#define SCE_ERROR_SEMA_OVERFLOW ((int)0x800201AE)  // a signal past the maximum count
#define SCE_ERROR_WAIT_DELETE ((int)0x800201B5)    // the semaphore went while waited on
#define SCE_ERROR_ILLEGAL_COUNT ((int)0x800201BD)
#define SCE_ERROR_THREAD_NOT_DORMANT ((int)0x800201A4)  // the thread is still running
#define SCE_ERROR_ACCESS_DENIED ((int)0x8001000D)       // write access, or a path outside ms0:/
