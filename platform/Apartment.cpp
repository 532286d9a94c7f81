/*
 * Owns one shared call queue, shutting it down at destruction.
 */
#include "platform/Apartment.h"

namespace platform {

Apartment::Apartment() : queue_(std::make_shared<CallQueue>()) {}

Apartment::~Apartment() {
    queue_->shutDown();
}

}  // namespace platform
