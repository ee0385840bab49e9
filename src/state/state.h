#pragma once

// The state container: entries are global objects (declared `extern` in a header,
// defined once in a .cpp), their values live in a Container.
//
// Kinds of entry                      value seen by readers
//   Provider<T>                       T          plain / computed (watch() in the factory)
//   FutureProvider<T>                 AsyncValue<T>   coroutine computed at first read
//   StateProvider<T>                  T          replaceable, with an initial value
//   NotifierProvider<N>               N::State   N : Notifier<T>, operations call setState
//   AsyncNotifierProvider<N>          AsyncValue<T>   N : AsyncNotifier<T>, build() + operations
//   ChangeNotifierProvider<T>         std::shared_ptr<T>   every change signal is a change
//
// Operations (Container; inside factories the same through Ref):
//   read(e)            current value            future(e)      co_await the settled value
//   watch(e, ctx, fn)  now + on every change    watch(e, sel, ctx, fn)  only when sel(v) changes
//   listen(e, ctx, fn) (prev, next), not now    invalidate(e)  recompute (now if watched)
//   set / update       state entries            notifier(e)    the notifier object
// Start-up: Container c({ overrideWith(entry, valueOrFactory), ... }); Container::setCurrent(&c);
//
// Each header below has a usage example.
#include "state/async_notifier.h"
#include "state/async_value.h"
#include "state/change_notifier_provider.h"
#include "state/container.h"
#include "state/future_provider.h"
#include "state/notifier.h"
#include "state/provider.h"
#include "state/ref.h"
#include "state/state_provider.h"
