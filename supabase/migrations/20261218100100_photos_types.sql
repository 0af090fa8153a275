-- The bucket takes only what the application stores: photos (JPEG, PNG, WebP) and PDF
-- documents. Anything else (an SVG or HTML page with a script) is refused at upload, since
-- the hosted service would serve it back under its own type.
update storage.buckets
set allowed_mime_types = array['image/jpeg', 'image/png', 'image/webp', 'application/pdf']
where id = 'photos';
