// Linked into dosdesk.js (inside the module): the runtime's suspension state, which a checkpoint
// of the whole program keeps beside the memory (web/checkpoints.js).
Module["dosdeskAsyncify"] = Asyncify;
