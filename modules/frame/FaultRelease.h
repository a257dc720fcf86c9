// What a call into a module allocated, released when a fault ends the call.
//
// The host runs every call into the module inside its fault trap: a fault (a picture file cut
// short while it is mapped and read, a library reading past its input) jumps from the faulting
// instruction back to the host, over every frame of the module, whose destructors never run.
// Whatever those frames owned (the DIB being filled, a library's decoding state and buffers)
// would stay allocated for the rest of the process. So each object a call makes for its own use
// is registered here while the call holds it, in a list of the calling thread; a normal way out
// takes it off again. After a fault the host asks the module's error handler to grade it, on
// the thread that faulted, before anything else: the handler calls ReleaseStranded, which
// releases what is still registered, newest first.
//
// Only objects whose life ends with the call are registered (never one an open picture keeps
// between calls: closing the picture releases that one). A registered object is reached by its
// own address, so it must live on the heap (Held<T> puts one there): the frame that held it is
// gone after the jump, and its stack is used again by the host.
//
// The list is a fixed array of plain thread-local values: registering allocates nothing, and a
// thread's list needs no destructor (one would be registered with the C library's thread-exit
// list, see the host's fault trap). A call holds a handful of objects; a registration beyond
// the list's room is not kept (that object would only leak after a fault, as before).
//
// Each module and each codec object has a list of its own (this file is linked into each); the
// frame's error handlers release the module's and those of the codec objects it opened
// (CodecObject.h).
#ifndef VANDARO_MODULES_FRAME_FAULTRELEASE_H
#define VANDARO_MODULES_FRAME_FAULTRELEASE_H

#include <utility>

namespace vandaro::frame {

using ReleaseProc = void (*)(void* object);

// Registers object, to be released by release(object) should a fault end the call.
void HoldForFault(ReleaseProc release, void* object);
// Takes object off the list (the newest registration of it); nothing when it is not on it.
void DropForFault(void* object);
// Releases everything on the calling thread's list, newest first, emptying it. The error
// handlers call it after a fault; a list that is empty (no fault stranded anything) costs nothing.
void ReleaseStranded();
// The number of objects on the calling thread's list.
int HeldForFaultCount();

template <class T>
void DeleteObject(void* object) {
    delete static_cast<T*>(object);
}

// A heap object for the life of a call: deleted when the Held ends, or by ReleaseStranded when
// a fault ends the call first. T's destructor releases what T holds (a library's state).
template <class T>
class Held {
public:
    template <class... A>
    explicit Held(A&&... args) : object_(new T(std::forward<A>(args)...)) {
        HoldForFault(&DeleteObject<T>, object_);
    }
    ~Held() {
        DropForFault(object_);
        delete object_;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }

private:
    T* object_;
};

}  // namespace vandaro::frame

#endif
