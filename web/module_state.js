// Linked into dosdesk.js (inside the module): the runtime's suspension state, which a checkpoint
// of the whole program keeps beside the memory (web/checkpoints.js).  The stack-switching build
// (dosdesk-jspi.js) has none: its suspended stack is the engine's.
Module["dosdeskAsyncify"] = typeof Asyncify !== "undefined" ? Asyncify : null;
