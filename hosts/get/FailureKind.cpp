/*
 * Maps each failure kind to its exit status. Transfer, and any kind value outside the listed
 * cases, falls through to kExitFailed.
 */
#include "hosts/get/FailureKind.h"

#include "hosts/common/SessionOutcome.h"

int exitCodeFor(Network::FailureKind kind) {
    switch (kind) {
        case Network::FailureKind::Http:
            return kExitHttpError;
        case Network::FailureKind::Connect:
            return kExitCannotConnect;
        case Network::FailureKind::Tls:
            return kExitTls;
        case Network::FailureKind::LocalFile:
            return kExitLocalFile;
        case Network::FailureKind::Transfer:
            break;
    }
    return kExitFailed;
}
