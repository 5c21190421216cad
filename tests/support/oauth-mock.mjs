// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' authorization server: the npm package oauth2-mock-server, made strict where a
// real provider is. It issues RS256 JWTs, and on top of the package:
//  - an authorization code is good once, only with the redirect_uri it was issued for,
//    and only with a PKCE S256 code_verifier (the package checks the verifier only when
//    one is sent, and takes any code at all);
//  - a refresh token is good only if this server issued it (the package takes any);
//  - every token carries a jti, so that two tokens of the same second differ, and the
//    claim `email` that a mail server matches to the login name, but no array claim;
//  - an access token for a client id "ovrilo-expires-in-N" runs out after N seconds (the
//    token's exp and the response's expires_in agree), for tests of renewal.
// Usage: node oauth-mock.mjs PACKAGE_DIR RUN_DIR [KEY CERT]. Writes RUN_DIR/url (the
// issuer URL, once it listens), RUN_DIR/rs256.pem (the public key of its tokens) and
// RUN_DIR/rs256.kid (the key id in their header).
import { randomUUID, createPublicKey } from 'node:crypto';
import { writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [packageDir, runDir, key, cert] = process.argv.slice(2);
const { OAuth2Server } = await import(
    pathToFileURL(join(packageDir, 'node_modules', 'oauth2-mock-server', 'dist', 'index.mjs')).href);

const email = process.env.OAUTH_MOCK_EMAIL || 'oauth-user@mail.test';
const server = key ? new OAuth2Server(key, cert) : new OAuth2Server();
const kid = 'ovrilo-test-rs256';
const jwk = await server.issuer.keys.generate('RS256', { kid });

const codes = new Map();          // code -> { redirectUri, challenge, method }
const refreshTokens = new Set();

const refuse = (response, description) => {
    response.statusCode = 400;
    response.body = { error: 'invalid_grant', error_description: description };
};

server.service.on('beforeAuthorizeRedirect', (redirect, req) => {
    const code = redirect.url.searchParams.get('code');
    if (code)
        codes.set(code, {
            redirectUri: req.query.redirect_uri,
            challenge: req.query.code_challenge,
            method: req.query.code_challenge_method,
        });
});

// The lifetime a test asked for through the client id, or nothing.
const lifetime = (req) => {
    const match = /^ovrilo-expires-in-(\d+)$/.exec(req.body.client_id || '');
    return match ? Number(match[1]) : undefined;
};

server.service.on('beforeTokenSigning', (token, req) => {
    token.payload.jti = randomUUID();
    token.payload.email = email;
    // Dovecot 2.3.19's local validation crashes its auth process on the second token it
    // checks that carries an array claim and is some 650 bytes long; the package adds
    // amr: ["pwd"], which no test needs.
    delete token.payload.amr;
    const seconds = lifetime(req);
    if (seconds !== undefined) token.payload.exp = token.payload.iat + seconds;
});

server.service.on('beforeResponse', (response, req) => {
    const body = req.body;
    if (body.grant_type === 'authorization_code') {
        const issued = codes.get(body.code);
        codes.delete(body.code);
        if (!issued) return refuse(response, 'unknown or used authorization code');
        if (issued.redirectUri !== body.redirect_uri)
            return refuse(response, 'redirect_uri differs from the authorization request');
        if (!issued.challenge || issued.method !== 'S256' || !body.code_verifier)
            return refuse(response, 'PKCE with S256 is required');
    } else if (body.grant_type === 'refresh_token') {
        if (!refreshTokens.has(body.refresh_token))
            return refuse(response, 'unknown refresh token');
    } else {
        return refuse(response, 'unsupported grant type');
    }
    if (response.statusCode === 200 && response.body.refresh_token)
        refreshTokens.add(response.body.refresh_token);
    const seconds = lifetime(req);
    if (response.statusCode === 200 && seconds !== undefined) response.body.expires_in = seconds;
});

await server.start(0, '127.0.0.1');
// The package names the address "localhost"; the certificate and the tokens' `iss` name
// the address itself.
server.issuer.url = `${key ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;
const pem = createPublicKey({ key: jwk, format: 'jwk' }).export({ type: 'spki', format: 'pem' });
writeFileSync(join(runDir, 'rs256.pem'), pem);
writeFileSync(join(runDir, 'rs256.kid'), kid);
writeFileSync(join(runDir, 'url.tmp'), server.issuer.url);
renameSync(join(runDir, 'url.tmp'), join(runDir, 'url'));

const stop = async () => { await server.stop(); process.exit(0); };
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
