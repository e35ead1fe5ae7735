// Ownership helpers of AM_MEDIA_TYPE: the format block is task memory and pUnk a reference, both
// owned by the record.
#pragma once

#include "platform/ks/KsMedia.h"

namespace platform::ks {

// Frees the format block and releases pUnk; the record stays (zeroed format, null pUnk).
void FreeMediaType(AM_MEDIA_TYPE& ioType);

// Frees the record's contents and the record itself (a record made by CreateMediaType).
void DeleteMediaType(AM_MEDIA_TYPE* inType);

// Deep copy into a record the caller owns (its old contents are not freed). E_OUTOFMEMORY when
// the format block cannot be copied; the destination is then left with no format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* outDestination, const AM_MEDIA_TYPE* inSource);

// A new task-memory record with a deep copy; null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* inSource);

}  // namespace platform::ks
