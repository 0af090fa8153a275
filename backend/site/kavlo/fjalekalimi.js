// Sets a new password with the tokens of a recovery link: the auth service sends the browser
// here with them in the address fragment, which never reaches any server.
(function () {
  'use strict';
  var API_KEY = '%KAVLO_ANON_KEY%';
  var $ = function (id) { return document.getElementById(id); };

  function params(text) {
    var out = {};
    text.replace(/^[#?]/, '').split('&').forEach(function (pair) {
      if (!pair) return;
      var eq = pair.indexOf('=');
      var k = eq < 0 ? pair : pair.slice(0, eq);
      var v = eq < 0 ? '' : pair.slice(eq + 1);
      try {
        out[decodeURIComponent(k.replace(/\+/g, ' '))] = decodeURIComponent(v.replace(/\+/g, ' '));
      } catch (e) { /* a broken pair is ignored */ }
    });
    return out;
  }

  function show(id) {
    ['loading', 'invalid', 'form', 'done'].forEach(function (x) { $(x).hidden = x !== id; });
  }

  function headers(token) {
    return { 'apikey': API_KEY, 'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json',
             'X-Supabase-Api-Version': '2024-01-01' };
  }

  function messageOf(body) {
    return (body && (body.msg || body.message || body.error_description || body.error)) || '';
  }

  var p = Object.assign(params(window.location.search), params(window.location.hash));
  // The tokens leave the address bar and the history at once.
  if (window.history && window.history.replaceState)
    window.history.replaceState(null, '', window.location.pathname);

  if (p.error || p.error_code) {
    if (p.error_code === 'otp_expired' || !p.error_description)
      $('invalid-text').textContent = 'Linku është i pavlefshëm ose ka skaduar.';
    else
      $('invalid-text').textContent = 'Linku nuk u pranua: ' + p.error_description;
    show('invalid');
    return;
  }
  var token = p.access_token;
  if (!token && p.code) {
    // A code of the PKCE flow: only the program that asked for the link holds its verifier.
    $('invalid-text').textContent = 'Ky link hapet në programin Kavlo, në kompjuterin ku u kërkua.';
    show('invalid');
    return;
  }
  if (!token) { show('invalid'); return; }

  fetch('/auth/v1/user', { headers: headers(token) })
    .then(function (r) { return r.json().then(function (b) { return { ok: r.ok, body: b }; }); })
    .then(function (res) {
      if (!res.ok) { show('invalid'); return; }
      $('intro').textContent = 'Vendosni fjalëkalimin e ri për llogarinë ' + (res.body.email || '') + '.';
      show('form');
      $('password').focus();
    })
    .catch(function () { show('invalid'); });

  $('show').addEventListener('change', function () {
    var type = $('show').checked ? 'text' : 'password';
    $('password').type = type;
    $('repeat').type = type;
  });

  function fail(text) {
    $('error').textContent = text;
    $('error').hidden = false;
  }

  $('form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var password = $('password').value;
    if (password.length < 8) { fail('Fjalëkalimi duhet të ketë të paktën 8 shenja.'); return; }
    if (password !== $('repeat').value) { fail('Fjalëkalimet nuk përputhen.'); return; }
    $('error').hidden = true;
    $('save').disabled = true;
    $('save').textContent = 'Duke ruajtur…';
    fetch('/auth/v1/user', { method: 'PUT', headers: headers(token), body: JSON.stringify({ password: password }) })
      .then(function (r) { return r.json().then(function (b) { return { ok: r.ok, status: r.status, body: b }; }); })
      .then(function (res) {
        if (res.ok) {
          // This page's session has done its work: end it.
          fetch('/auth/v1/logout?scope=local', { method: 'POST', headers: headers(token) }).catch(function () {});
          token = null;
          show('done');
          return;
        }
        var msg = messageOf(res.body);
        if (msg.indexOf('different') >= 0)
          fail('Fjalëkalimi i ri duhet të jetë i ndryshëm nga i vjetri.');
        else if (res.status === 401 || res.status === 403)
          fail('Linku ka skaduar. Kërkoni një email të ri nga Kavlo («Harrova fjalëkalimin»).');
        else
          fail('Nuk u ruajt: ' + (msg || ('Gabim ' + res.status)));
      })
      .catch(function (e) { fail('Nuk u ruajt: ' + e.message); })
      .then(function () {
        $('save').disabled = false;
        $('save').textContent = 'Ruaj fjalëkalimin';
      });
  });
})();
