#pragma once

// Runs everything the event loop has ready, until it is idle: posted events
// (deferred deletes included), zero-delay timers, sockets with data (a
// loopback stand-in's reply included) and what those start in turn. A test
// that shows that nothing happened drains instead of sleeping a fixed time;
// what only a timer with a delay would do still needs a wait for that timer.
void drainEvents();
