/*
 * Maps a status code to the spelling of its constant, so 17 gives "ITLA_ERROR_SERPORT", while a
 * code without a case, such as the bare bit 16, gives "unknown status"; callers never free the
 * returned literals.
 */
#include "link/ITLAConstants.h"

namespace lorvex {

const char* statusName(int status) {
  switch (status) {
    case ITLA_NOERROR:
      return "ITLA_NOERROR";
    case ITLA_EXERROR:
      return "ITLA_EXERROR";
    case ITLA_AEERROR:
      return "ITLA_AEERROR";
    case ITLA_CPERROR:
      return "ITLA_CPERROR";
    case ITLA_NRERROR:
      return "ITLA_NRERROR";
    case ITLA_CSERROR:
      return "ITLA_CSERROR";
    case ITLA_ERROR_SERPORT:
      return "ITLA_ERROR_SERPORT";
    case ITLA_ERROR_SERBAUD:
      return "ITLA_ERROR_SERBAUD";
    case ITLA_ERROR_SCPI:
      return "ITLA_ERROR_SCPI";
    default:
      return "unknown status";
  }
}

}  // namespace lorvex
