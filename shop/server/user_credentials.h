// The users' credentials on the server: the rules a user name and a password
// must pass (the same the shop's login form checks), and the salted password
// hash kept in the database (PBKDF2 with HMAC-SHA-256, a random 16-byte salt).
//
// Threads: any.
#pragma once

#include <QByteArray>
#include <QString>

// Iterations of a new hash. Each stored hash keeps its own count, so raising
// this leaves older hashes readable.
constexpr int kPasswordHashIterations = 100000;

// Letters, digits and "_" only; 4 to 30 characters.
bool IsValidUserName(const QString& name);
// 8 to 30 characters, letters, digits and "_!@#$%^&*" only, at least one of
// the latter.
bool IsValidPassword(const QString& password);

struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = kPasswordHashIterations;
};

// A new salt and the hash of the password with it. Empty on a failure of the
// random source.
PasswordHash HashPassword(const QString& password, int iterations = kPasswordHashIterations);
// Whether the password gives the stored hash (compared in constant time).
bool VerifyPassword(const QString& password, const PasswordHash& stored);
