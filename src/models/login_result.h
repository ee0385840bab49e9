#pragma once

// What a successful sign-in gives back; the token itself stays inside the
// adapter and the login storage.
struct LoginResult {};
